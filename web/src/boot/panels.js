// Step "panels": side panels that wire themselves early (tasks panel,
// plug-in panels). Panels that are not built yet are simply not registered.
export function wirePanels() {
  // tasks panel, plug-ins: init calls go here
}
