import test from 'node:test';
import assert from 'node:assert';
import { profileSavedToast, profileMigratedToast, profileErrorToast } from '../src/transport/profiles.js';

test('profile toasts', () => {
  const cases = [
    [profileSavedToast({ profile: { id: 'p1', name: 'Work' } }), ['✓ Profile "Work" saved', undefined]],
    [profileSavedToast({ profile: { id: 'p1' } }), ['✓ Profile "p1" saved', undefined]],
    [profileSavedToast({ profile: { name: 'Ops', _seededFrom: ['aws', 'kubectl', 'x'] } }), ['✓ Profile "Ops" saved — imported AWS · Kubernetes · x from host (originals untouched)', 5000]],
    [profileMigratedToast({ moved: ['gcloud', 'gh'], missingOnHost: ['azure'] }), ['✓ Moved GCP · GitHub into profile (host originals are gone)', 5000]],
    [profileMigratedToast({ moved: [], missingOnHost: ['azure'] }), ['⚠ Nothing to import — host has no Azure config (already empty or moved earlier)', 6000]],
    [profileMigratedToast({ moved: [], missingOnHost: [] }), ['⚠ Pick at least one source to import', 4000]],
    [profileMigratedToast({ moved: [], missingOnHost: [], tried: ['aws'] }), ['⚠ Import did not move anything — check host paths exist', 5000]],
    [profileErrorToast({ op: 'save', error: 'disk full' }), ['Profile save: disk full', 4000]],
  ];
  for (const [got, want] of cases) assert.deepEqual(got, want);
});
