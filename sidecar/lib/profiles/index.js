'use strict';
// Workspace profiles: the store (store.js) and its session messages.
//   "list-profiles" {full?}          -> "profile-list" {profiles}
//   "save-profile" {profile}         -> "profile-saved" {profile}; everyone gets "profile-list"
//   "delete-profile" {profileId}     -> "profile-deleted" {profileId}; everyone gets "profile-list"
//   "migrate-into-profile" {profileId, sources} -> "profile-migrated" {moved, missingOnHost, tried, copied}
// A refused or failed request answers "profile-error" {op, error}.
// Tabs opened in a profile get their variables from store.launch() (the
// session manager asks for it) and follow later saves of their profile.

const path = require('node:path');
const { ProfileStore, ProfileError, snapshot } = require('./store');
const { runtimeFile, dataDir, homeDir } = require('../paths');

function createProfiles(ctx) {
  const root = runtimeFile(ctx, 'profiles') || path.join(dataDir(ctx), 'profiles');
  return new ProfileStore({ root, home: () => homeDir(ctx) });
}

// services: { sessions, profiles } (a store of its own from ctx without one)
function register(hub, ctx, services) {
  const { sessions } = services;
  const profiles = services.profiles || createProfiles(ctx);
  const fail = (conn, op, err) => {
    if (!(err instanceof ProfileError)) console.error(`profile ${op} failed: ${err && err.stack ? err.stack : err}`);
    hub.send(conn, { type: 'profile-error', op, error: String(err && err.message || err) });
  };
  const broadcastList = () => hub.broadcast({ type: 'profile-list', profiles: profiles.list({ full: true }) });

  // Open tabs of a saved profile show its new name, colour and guard.
  profiles.on('changed', (p, id) => {
    if (!p) return;
    let changed = false;
    for (const s of sessions.sessions.values()) {
      if (s.profileId !== id) continue;
      s.profile = snapshot(p);
      changed = true;
    }
    if (changed) sessions.emit('changed');
  });

  hub.on('list-profiles', (conn, msg) => {
    hub.send(conn, { type: 'profile-list', profiles: profiles.list({ full: msg.full === true }) });
  });

  hub.on('save-profile', (conn, msg) => {
    let saved;
    try {
      saved = profiles.save(msg.profile);
    } catch (err) {
      fail(conn, 'save', err);
      return;
    }
    hub.send(conn, { type: 'profile-saved', profile: saved });
    broadcastList();
  });

  hub.on('delete-profile', async (conn, msg) => {
    try {
      if (!(await profiles.remove(msg.profileId))) throw new ProfileError('no such profile');
    } catch (err) {
      fail(conn, 'delete', err);
      return;
    }
    hub.send(conn, { type: 'profile-deleted', profileId: msg.profileId });
    broadcastList();
  });

  hub.on('migrate-into-profile', async (conn, msg) => {
    try {
      const result = await profiles.importFrom(msg.profileId, msg.sources);
      hub.send(conn, { type: 'profile-migrated', ...result });
      if (result.moved.length) broadcastList();
    } catch (err) {
      fail(conn, 'migrate', err);
    }
  });
  return { profiles };
}

module.exports = { createProfiles, register };
