// The session protocol as the page sees it: the one message table and the
// error codes, shared with the sidecar (which checks every incoming message
// against the same table before dispatch).
export {
  TO_SIDECAR, TO_PAGE, ERROR_CODES, HTTP_ERROR_CODES, USAGE_ERROR_CODES, checkToSidecar, checkToPage, checkFields,
} from '../../../sidecar/lib/protocol.js';
