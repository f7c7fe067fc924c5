// The settings popover: skins (with the window's title bar following them),
// the about lines with the self-check, and the .md association button.
import { THEME_KEY, TEXT_SIZE_KEY, storageGet, storageSet, errText } from './state.js';
import { hasBridge, canInvoke, hasDialog, setCaptionColor, registerAssociation } from './host.js';
import { $ } from './dom.js';

export const SKINS = ['paper', 'indigo', 'celadon', 'night'];

// Opening moves the focus to the active skin; closing from inside gives it
// back to the button, so that it never falls to the page.
export function setSettings(show) {
  const panel = $('settings-panel');
  const btn = $('settings-btn');
  if (panel) {
    const wasOpen = !panel.hidden;
    const inside = panel.contains(document.activeElement);
    panel.hidden = !show;
    if (show && !wasOpen) panel.querySelector('.swatch.on, button:not(:disabled), select')?.focus({ preventScroll: true });
    if (!show && inside) btn?.focus({ preventScroll: true });
  }
  btn?.setAttribute('aria-expanded', show ? 'true' : 'false');
}

/** "#rrggbb" (the "#" optional, any case) -> Windows COLORREF 0x00BBGGRR; anything else -> null. */
export function hexToColorRef(text) {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(String(text).trim());
  if (!m) return null;
  const rgb = parseInt(m[1], 16);
  return (rgb & 0xff) * 65536 + (rgb & 0xff00) + ((rgb >> 16) & 0xff);
}

/** Paints the window's title bar in the active skin's caption colours; failures stay silent. */
export async function syncCaptionColor() {
  if (!canInvoke) return;
  const css = getComputedStyle(document.documentElement);
  const bg = hexToColorRef(css.getPropertyValue('--caption'));
  if (bg === null) return;
  const fg = hexToColorRef(css.getPropertyValue('--caption-ink'));
  try {
    await setCaptionColor(bg, fg ?? bg);
  } catch {
    // a title bar that cannot be coloured keeps the system's colours
  }
}

export function applyTheme(name) {
  document.documentElement.setAttribute('data-skin', name);
  storageSet(THEME_KEY, name);
  for (const sw of document.querySelectorAll('.swatch[data-theme]')) {
    sw.classList.toggle('on', sw.dataset.theme === name);
  }
  syncCaptionColor();
}

/** Start-up: wires the swatches, then applies the stored skin (an unknown name falls back to paper). */
export function initSkins() {
  for (const sw of document.querySelectorAll('.swatch[data-theme]')) {
    sw.addEventListener('click', () => applyTheme(sw.dataset.theme));
  }
  const stored = storageGet(THEME_KEY);
  applyTheme(SKINS.includes(stored) ? stored : 'paper');
}

export function initSettingsButton() {
  $('settings-btn')?.addEventListener('click', () => setSettings(!!$('settings-panel')?.hidden));
}

export const ASSOC_PACKAGED = '✅ 不用再登记：安装包已经让 Vesk 打开 .md';

/* ---------- text size: editor and preview together ---------- */

export const TEXT_MIN = 80;
export const TEXT_MAX = 200;
const TEXT_STEP = 10;
let textSize = 100;
let afterTextSize = () => {};

/** A stored or asked-for size in percent -> a whole step inside the range; anything else -> 100. */
export function clampTextSize(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return 100;
  return Math.min(TEXT_MAX, Math.max(TEXT_MIN, Math.round(n / TEXT_STEP) * TEXT_STEP));
}

export function textSizeNow() {
  return textSize;
}

// One factor scales both stages' type; the web view's own zoom stays off.
export function setTextSize(pct, { quiet = false } = {}) {
  const next = clampTextSize(pct);
  const changed = next !== textSize;
  textSize = next;
  document.documentElement.style.setProperty('--text-scale', String(next / 100));
  storageSet(TEXT_SIZE_KEY, next);
  const label = $('text-size');
  if (label) label.textContent = `${next}%`;
  $('text-smaller')?.toggleAttribute('disabled', next <= TEXT_MIN);
  $('text-larger')?.toggleAttribute('disabled', next >= TEXT_MAX);
  if (changed && !quiet) afterTextSize();
}

/** Ctrl+= (or +), Ctrl+-, Ctrl+0, for the key table. */
export const textSizeKeys = {
  '=': () => setTextSize(textSize + TEXT_STEP),
  '+': () => setTextSize(textSize + TEXT_STEP),
  '-': () => setTextSize(textSize - TEXT_STEP),
  '0': () => setTextSize(100),
};

/** Start-up: the stored size and the panel's buttons; changed() runs after every change (re-measure). */
export function initTextSize(changed) {
  afterTextSize = changed ?? (() => {});
  $('text-smaller')?.addEventListener('click', textSizeKeys['-']);
  $('text-larger')?.addEventListener('click', textSizeKeys['=']);
  $('text-reset')?.addEventListener('click', textSizeKeys['0']);
  const stored = storageGet(TEXT_SIZE_KEY);
  setTextSize(stored === null ? 100 : stored, { quiet: true });
}

let assocSeq = 0;

export function initAssocButton() {
  const btn = $('assoc-btn');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    const note = $('assoc-note');
    // Only the latest click may write its outcome.
    const seq = ++assocSeq;
    const show = (text) => { if (note && seq === assocSeq) note.textContent = text; };
    show('正在注册…');
    try {
      const exe = await registerAssociation();
      if (exe?.packaged) {
        // The installed package's entry already opens .md with this program: a second would list Vesk twice.
        show(`${ASSOC_PACKAGED}（${exe.packaged}）。右键任意 .md → 打开方式 → 选「Vesk」并勾选「始终」`);
        return;
      }
      show(`✅ 已登记（${exe}）。最后一步：右键任意 .md → 打开方式 → 选「Vesk」并勾选「始终」`);
    } catch (e) {
      show(`注册失败：${errText(e)}`);
    }
  });
}

const mark = (ok) => (ok ? '✓' : '✗');

export function writeSelfCheck() {
  const line = $('selfcheck');
  if (!line) return;
  if (!hasBridge) {
    line.textContent = '未在Vesk窗口内运行';
    return;
  }
  line.textContent = [
    `桥接 ${mark(true)}`,
    `命令 ${mark(canInvoke)}`,
    `对话框 ${mark(hasDialog)}`,
  ].join(' · ');
}

/** The settings panel, for the close-popups rule (keys.js). */
export const settingsPopup = {
  isOpen: () => !!$('settings-panel') && !$('settings-panel').hidden,
  owns: (t) => $('settings-panel')?.contains(t) || $('settings-btn')?.contains(t),
  close: () => setSettings(false),
};
