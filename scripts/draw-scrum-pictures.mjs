#!/usr/bin/env node
// Draws the ceremony stage's pictures (web/assets/scrum/): a robot
// character per ceremony and per agent on a dark rounded square, 128 x 128,
// and the stage's two animations. ImageMagick's `convert` draws them from
// the shapes below; the outputs are committed, so this runs only when a
// picture changes:  node scripts/draw-scrum-pictures.mjs
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.join(here, '..', 'web', 'assets', 'scrum');
const SIZE = 128;

// A robot: head colour, accent (antenna, mouth, badge) and a badge shape.
const ROBOTS = {
  standup: { head: '#5eead4', accent: '#0f766e', badge: 'clock' },
  po: { head: '#fbbf24', accent: '#92400e', badge: 'star' },
  dev: { head: '#93c5fd', accent: '#1e40af', badge: 'brackets' },
  planning: { head: '#c4b5fd', accent: '#5b21b6', badge: 'flag' },
  grooming: { head: '#86efac', accent: '#166534', badge: 'broom' },
  claude: { head: '#f0a07a', accent: '#9a3412', badge: 'spark' },
  codex: { head: '#e5e7eb', accent: '#111827', badge: 'ring' },
  opencode: { head: '#a3a3a3', accent: '#262626', badge: 'square' },
};

const BADGES = {
  clock: (c) => [`fill none stroke ${c} stroke-width 3 circle 100,100 100,111`, `stroke ${c} stroke-width 3 line 100,100 100,93 line 100,100 106,103`],
  star: (c) => [`fill ${c} stroke none polygon 100,88 104,97 113,97 106,103 109,112 100,106 91,112 94,103 87,97 96,97`],
  brackets: (c) => [`fill none stroke ${c} stroke-width 3 polyline 95,90 88,100 95,110 polyline 105,90 112,100 105,110`],
  flag: (c) => [`stroke ${c} stroke-width 3 line 92,88 92,113`, `fill ${c} stroke none polygon 93,88 112,94 93,100`],
  broom: (c) => [`stroke ${c} stroke-width 3 line 108,86 98,102`, `fill ${c} stroke none polygon 92,100 104,104 98,114 86,110`],
  spark: (c) => [`fill ${c} stroke none polygon 100,86 103,97 114,100 103,103 100,114 97,103 86,100 97,97`],
  ring: (c) => [`fill none stroke ${c} stroke-width 4 circle 100,100 100,110`],
  square: (c) => [`fill none stroke ${c} stroke-width 3 rectangle 90,90 110,110`],
};

// The drawing commands of one robot; eyes 'open' | 'shut' | 'happy'.
function robot({ head, accent, badge }, { eyes = 'open', bob = 0, confetti = [] } = {}) {
  const y = (v) => v + bob;
  const cmds = [
    'fill #161b26 stroke none roundrectangle 0,0 127,127 22,22',
    `stroke ${accent} stroke-width 3 line 54,${y(22)} 54,${y(32)}`,
    `fill ${head} stroke none circle 54,${y(19)} 54,${y(14)}`,
    `fill ${head} stroke none roundrectangle 22,${y(32)} 86,${y(84)} 12,12`,
    `fill ${head} stroke none rectangle 15,${y(50)} 22,${y(66)} rectangle 86,${y(50)} 93,${y(66)}`,
    `fill ${accent} stroke none roundrectangle 30,${y(86)} 78,${y(116)} 8,8`,
    `fill #0b0f17 stroke none roundrectangle 30,${y(42)} 78,${y(64)} 8,8`,
  ];
  if (eyes === 'open') cmds.push(`fill ${head} stroke none circle 44,${y(53)} 44,${y(58)} circle 64,${y(53)} 64,${y(58)}`);
  if (eyes === 'shut') cmds.push(`stroke ${head} stroke-width 3 line 39,${y(53)} 49,${y(53)} line 59,${y(53)} 69,${y(53)}`);
  if (eyes === 'happy') cmds.push(`fill none stroke ${head} stroke-width 3 arc 38,${y(49)} 50,${y(61)} 180,360 arc 58,${y(49)} 70,${y(61)} 180,360`);
  cmds.push(`fill none stroke ${accent} stroke-width 3 arc 44,${y(68)} 64,${y(78)} 20,160`);
  cmds.push('fill #0b0f17 stroke none circle 100,100 100,117');
  cmds.push(...BADGES[badge](head));
  for (const [cx, cy, color] of confetti) cmds.push(`fill ${color} stroke none rectangle ${cx},${cy} ${cx + 5},${cy + 5}`);
  return cmds;
}

function drawArgs(cmds) {
  return ['-size', `${SIZE}x${SIZE}`, 'xc:none', ...cmds.flatMap((c) => ['-draw', c])];
}

function png(name, cmds) {
  const file = path.join(outDir, `${name}.png`);
  execFileSync('convert', [...drawArgs(cmds), '-strip', '-colors', '64', `PNG8:${file}`]);
  return file;
}

function gif(name, frames, delay) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'scrum-pictures-'));
  try {
    const files = frames.map((cmds, i) => {
      const f = path.join(tmp, `f${i}.png`);
      execFileSync('convert', [...drawArgs(cmds), f]);
      return f;
    });
    execFileSync('convert', ['-delay', String(delay), '-loop', '0', '-dispose', 'background', ...files, '-colors', '32', path.join(outDir, `${name}.gif`)]);
  } finally { fs.rmSync(tmp, { recursive: true, force: true }); }
}

fs.mkdirSync(outDir, { recursive: true });
for (const [name, r] of Object.entries(ROBOTS)) png(name, robot(r));

const idle = ROBOTS.standup;
gif('idle', [
  robot(idle, { bob: 0 }), robot(idle, { bob: 1 }), robot(idle, { bob: 2 }), robot(idle, { bob: 1, eyes: 'shut' }),
  robot(idle, { bob: 0 }), robot(idle, { bob: 1 }),
], 25);

const COLORS = ['#f472b6', '#facc15', '#60a5fa', '#4ade80', '#fb923c'];
const confetti = (step) => Array.from({ length: 10 }, (_, i) => [
  8 + ((i * 23 + step * 7) % 108), 4 + ((i * 37 + step * 19) % 40), COLORS[i % COLORS.length],
]);
gif('celebrate', Array.from({ length: 6 }, (_, step) => robot(ROBOTS.grooming, { eyes: 'happy', bob: step % 2 ? -3 : 0, confetti: confetti(step) })), 12);
console.log(`pictures written to ${outDir}`);
