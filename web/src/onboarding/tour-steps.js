// The icon tour's steps and the geometry of its spotlight and card. Pure:
// the DOM lookup is handed in, so Node tests run it over plain objects.

// The first step points at the app's header and is shown centred when the
// page has none; every other step is kept only while its button is on the
// page. Titles and bodies are English defaults under their locale keys.
export const TOUR_STEPS = Object.freeze([
  {
    key: 'welcome', target: '#app-title, .app-title, header.toolbar', optional: true, side: 'bottom',
    titleKey: 'onboarding.tour_welcome_title', title: 'Welcome to Quenkdesk', bodyKey: 'onboarding.tour_welcome_body',
    body: 'A terminal built for you and your AI agents — Claude, Codex, Antigravity, OpenCode, all in one window. This 30-second tour shows you the icons. You can press <kbd>Esc</kbd> any time to skip.',
  },
  { key: 'new_tab', titleKey: 'onboarding.tour_new_tab_title', bodyKey: 'onboarding.tour_new_tab_body', target: '#btn-new-tab', side: 'bottom', title: 'New tab', body: 'Open a new terminal tab. Long-press to pick the workspace profile it starts in.' },
  { key: 'tasks', titleKey: 'onboarding.tour_tasks_title', bodyKey: 'onboarding.tour_tasks_body', target: '#btn-toggle-tasks', side: 'right', title: 'Tasks panel', body: 'Your to-do list, projects and reminders, next to the terminal.' },
  { key: 'paste_image', titleKey: 'onboarding.tour_paste_image_title', bodyKey: 'onboarding.tour_paste_image_body', target: '#btn-paste-image', side: 'right', title: 'Paste image', body: 'Paste a picture from the clipboard and hand its path to the agent in the active tab.' },
  { key: 'screenshot', titleKey: 'onboarding.tour_screenshot_title', bodyKey: 'onboarding.tour_screenshot_body', target: '#btn-screenshot', side: 'right', title: 'Screenshot', body: 'Capture the screen or a window and give it to your agent.' },
  { key: 'record', titleKey: 'onboarding.tour_record_title', bodyKey: 'onboarding.tour_record_body', target: '#btn-record-session', side: 'right', title: 'Record session', body: 'Record the terminal session to replay or share later.' },
  { key: 'voice', titleKey: 'onboarding.tour_voice_title', bodyKey: 'onboarding.tour_voice_body', target: '#btn-voice', side: 'right', title: 'Voice input', body: 'Dictate a prompt instead of typing it.' },
  { key: 'grid', titleKey: 'onboarding.tour_grid_title', bodyKey: 'onboarding.tour_grid_body', target: '#btn-swarm', side: 'right', title: 'Grid view', body: 'See every running agent side by side in a grid.' },
  { key: 'swarm_room', titleKey: 'onboarding.tour_swarm_room_title', bodyKey: 'onboarding.tour_swarm_room_body', target: '#btn-swarm-room', side: 'right', title: 'SwarmRoom', body: 'Let several agents work together on one task in a shared room.' },
  { key: 'arena', titleKey: 'onboarding.tour_arena_title', bodyKey: 'onboarding.tour_arena_body', target: '#btn-quenk-arena', side: 'right', title: 'Arena (Battle mode)', body: 'Give the same prompt to several agents and compare their answers.' },
  { key: 'model_radar', titleKey: 'onboarding.tour_model_radar_title', bodyKey: 'onboarding.tour_model_radar_body', target: '#btn-model-radar', side: 'right', title: 'Model Radar', body: 'Follow new models and how they compare.' },
  { key: 'inline_media', titleKey: 'onboarding.tour_inline_media_title', bodyKey: 'onboarding.tour_inline_media_body', target: '#btn-inline-media', side: 'right', title: 'Inline media', body: 'Show pictures and videos right inside the terminal.' },
  { key: 'media_panel', titleKey: 'onboarding.tour_media_panel_title', bodyKey: 'onboarding.tour_media_panel_body', target: '#btn-toggle-panel', side: 'right', title: 'Media panel', body: 'Open the side panel with the pictures and files of this session.' },
  { key: 'ai', titleKey: 'onboarding.tour_ai_title', bodyKey: 'onboarding.tour_ai_body', target: '#btn-ai', side: 'right', title: 'AI Assistant (⌘K)', body: 'Ask the assistant about the terminal, a command or an error.' },
  { key: 'forge', titleKey: 'onboarding.tour_forge_title', bodyKey: 'onboarding.tour_forge_body', target: '#btn-forge', side: 'right', title: 'Forge', body: 'Add modules and plug-ins to your workspace.' },
  { key: 'cli_updates', titleKey: 'onboarding.tour_cli_updates_title', bodyKey: 'onboarding.tour_cli_updates_body', target: '#btn-cli-updates', side: 'right', title: 'CLI updates', body: 'See which AI command-line tools have updates and install them.' },
  { key: 'theme', titleKey: 'onboarding.tour_theme_title', bodyKey: 'onboarding.tour_theme_body', target: '#btn-theme', side: 'right', title: 'Theme', body: 'Toggle dark / light. Persists across sessions.' },
  {
    key: 'settings', target: '#btn-settings', side: 'left',
    titleKey: 'onboarding.tour_settings_title', title: 'Settings', bodyKey: 'onboarding.tour_settings_body',
    body: 'Provider keys, usage tracker config, transport, MCP servers, and more. Changes are live — no restart needed.',
  },
].map((s) => Object.freeze({ optional: false, ...s })));

// The steps to show, in order: optional ones always, the others when
// `findTarget(selector)` finds their target on the page now.
export function presentSteps(findTarget, steps = TOUR_STEPS) {
  return steps.filter((s) => s.optional || !!findTarget(s.target));
}

export const SPOT_PAD = 6;
export const CARD_GAP = 14;
export const EDGE_MARGIN = 12;

function clamp(v, lo, hi) {
  return Math.max(lo, Math.min(v, hi));
}

// Where the spotlight and the card go. target: the target's box
// {left, top, width, height} (null: no target, the card is centred);
// side: right|left|top|bottom; view: {width, height}; card: {width, height}.
// Gives { spotlight: box|null, card: {left, top} }, the card kept at least
// EDGE_MARGIN px inside the window.
export function placeTourCard(target, side, view, card) {
  const inside = (left, top) => ({
    left: clamp(left, EDGE_MARGIN, view.width - card.width - EDGE_MARGIN),
    top: clamp(top, EDGE_MARGIN, view.height - card.height - EDGE_MARGIN),
  });
  if (!target) {
    return { spotlight: null, card: inside((view.width - card.width) / 2, (view.height - card.height) / 2) };
  }
  const spot = {
    left: target.left - SPOT_PAD, top: target.top - SPOT_PAD, width: target.width + 2 * SPOT_PAD, height: target.height + 2 * SPOT_PAD,
  };
  const midX = spot.left + spot.width / 2 - card.width / 2;
  const midY = spot.top + spot.height / 2 - card.height / 2;
  const at = {
    right: [spot.left + spot.width + CARD_GAP, midY],
    left: [spot.left - CARD_GAP - card.width, midY],
    top: [midX, spot.top - CARD_GAP - card.height],
    bottom: [midX, spot.top + spot.height + CARD_GAP],
  }[side] || [spot.left + spot.width + CARD_GAP, midY];
  return { spotlight: spot, card: inside(at[0], at[1]) };
}
