// What the preview lets reach the network. Pictures from the web load only as
// the setting allows (by default https, and never from this machine or the
// local network, whose devices answer requests a document could make), with
// a one-click "显示网络图片" for the document in view. A web link opens only
// after the user has seen the host it really goes to.
import { storageGet, storageSet } from './state.js';
import * as session from './session.js';
import { $ } from './dom.js';

export const WEB_PICTURES_KEY = 'vesk-web-pictures';
/** The setting's values: https only (the default), every web picture, none. */
export const WEB_PICTURES = ['https', 'all', 'none'];
export const SHOW_WEB_PICTURES = '显示网络图片';
export const BLOCKED_NOTE = (n) => `这篇文档有 ${n} 张网络图片没有显示。`;
export const LINK_QUESTION = '要在浏览器里打开这个网址吗？';
export const LINK_HOST = '网站：';
export const LINK_SHOWN_AS = '（文中写作 ';
export const LINK_USER_INFO = '注意：网址里“@”前面的部分不是网站，打开时会去掉：';

export function webPictureSetting() {
  const v = storageGet(WEB_PICTURES_KEY);
  return WEB_PICTURES.includes(v) ? v : 'https';
}

export function setWebPictureSetting(value) {
  storageSet(WEB_PICTURES_KEY, WEB_PICTURES.includes(value) ? value : 'https');
}

function parseWeb(src) {
  let url;
  try {
    url = new URL(String(src ?? ''));
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
}

// Dotted IPv4 as the URL parser leaves it (it already turned 2130706433 and
// 0x7f.1 into 127.0.0.1).
function localIPv4(host) {
  const m = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (!m) return false;
  const [a, b] = [Number(m[1]), Number(m[2])];
  return a === 0 || a === 10 || a === 127 || (a === 169 && b === 254) || (a === 172 && b >= 16 && b <= 31)
    || (a === 192 && b === 168) || (a === 100 && b >= 64 && b <= 127) || a >= 224;
}

function localIPv6(host) {
  if (!host.startsWith('[')) return false;
  const h = host.slice(1, -1).toLowerCase();
  if (h === '::' || h === '::1') return true;
  // An IPv4 address carried in IPv6 (::ffff:7f00:1 is 127.0.0.1).
  const mapped = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(h);
  if (mapped) {
    const hi = parseInt(mapped[1], 16);
    const lo = parseInt(mapped[2], 16);
    return localIPv4(`${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`);
  }
  if (/^::ffff:\d/.test(h)) return localIPv4(h.slice(7));
  const first = parseInt(h.split(':')[0] || '0', 16);
  return (first & 0xfe00) === 0xfc00 || (first & 0xffc0) === 0xfe80;
}

/** True for this machine and the local network: loopback, private and link-local addresses, names without a dot, .local and .localhost. */
export function isLocalHost(hostname) {
  const host = String(hostname ?? '').toLowerCase().replace(/\.$/, '');
  if (!host) return true;
  if (host.startsWith('[')) return localIPv6(host);
  if (/^[\d.]+$/.test(host)) return localIPv4(host);
  return !host.includes('.') || host === 'localhost' || host.endsWith('.localhost') || host.endsWith('.local')
    || host.endsWith('.internal') || host.endsWith('.lan') || host.endsWith('.home.arpa');
}

// Documents whose web pictures the user chose to see, for this run.
const shownFor = new Set();
const docKey = () => `${session.folder() ?? ''}\u0000${session.file() ?? ''}`;

/**
 * Whether a picture at src may load now: anything not from the web is not
 * this module's business (true).
 */
export function webPictureAllowed(src, setting = webPictureSetting(), shown = shownFor.has(docKey())) {
  const url = parseWeb(src);
  if (!url) return !/^\s*(https?:|\/\/)/i.test(String(src ?? ''));
  if (shown || setting === 'all') return true;
  if (setting === 'none') return false;
  return url.protocol === 'https:' && !isLocalHost(url.hostname);
}

/** The renderer's picture rule: a web picture that may not load keeps its address aside, unloaded. */
export function guardWebPicture(token) {
  const src = token.attrGet('src') ?? '';
  if (webPictureAllowed(src)) return;
  token.attrs = token.attrs.filter(([name]) => name !== 'src');
  token.attrSet('data-web-src', src);
  token.attrSet('class', 'web-blocked');
}

function showBlocked(body) {
  for (const img of body.querySelectorAll('img[data-web-src]')) {
    img.src = img.dataset.webSrc;
    img.removeAttribute('data-web-src');
    img.classList.remove('web-blocked');
  }
}

// The note over the preview while pictures of the document stay away.
function syncBar(body) {
  const n = body.querySelectorAll('img[data-web-src]').length;
  let bar = $('web-pictures-bar');
  if (!n) {
    if (bar) bar.hidden = true;
    return;
  }
  if (!bar) {
    bar = document.createElement('div');
    bar.id = 'web-pictures-bar';
    bar.className = 'web-pictures-bar';
    const text = document.createElement('span');
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'btn btn-ghost';
    btn.textContent = SHOW_WEB_PICTURES;
    btn.addEventListener('click', () => {
      shownFor.add(docKey());
      showBlocked(body);
      syncBar(body);
    });
    bar.append(text, btn);
    body.before(bar);
  }
  bar.firstChild.textContent = BLOCKED_NOTE(n);
  bar.hidden = false;
}

/* ---------- web links ---------- */

/**
 * What a web link really opens: {url} without user-info, {host} as the
 * address bar would show it (look-alike letters as punycode), {userInfo} that
 * the text carried, {shownAs} when the written host differs. Null when href
 * is not a web address.
 */
export function linkTarget(href) {
  const url = parseWeb(href);
  if (!url) return null;
  const userInfo = url.username || url.password ? `${decodeURIComponent(url.username)}${url.password ? ':…' : ''}` : '';
  url.username = '';
  url.password = '';
  const written = /^[a-z]+:\/\/(?:[^@/?#]*@)?([^/?#:]*)/i.exec(String(href))?.[1] ?? '';
  const shownAs = written && written.toLowerCase() !== url.hostname ? written : '';
  return { url: url.href, host: url.hostname, userInfo, shownAs };
}

/** The question shown before a web link opens. */
export function linkQuestion(target) {
  const lines = [LINK_QUESTION, '', `${LINK_HOST}${target.host}${target.shownAs ? `${LINK_SHOWN_AS}${target.shownAs}）` : ''}`];
  if (target.userInfo) lines.push(`${LINK_USER_INFO}${target.userInfo}@`);
  lines.push('', target.url);
  return lines.join('\n');
}

/** Opens a web link through `open` once the user agreed, without its user-info. */
export function openWebLink(href, open) {
  const target = linkTarget(href);
  if (!target) return false;
  if (window.confirm(linkQuestion(target)) !== true) return false;
  open(target.url);
  return true;
}

/* ---------- start-up ---------- */

/** Wires the setting in the settings panel and the note over the preview. */
export function initRemote() {
  const select = $('web-pictures');
  if (select) {
    select.value = webPictureSetting();
    select.addEventListener('change', () => setWebPictureSetting(select.value));
  }
  const body = $('preview-body');
  if (!body) return;
  new MutationObserver(() => syncBar(body)).observe(body, { childList: true, subtree: true });
  syncBar(body);
}
