// The profiles page: every champion, the profile in effect for it, and an editor of its keys
// that writes them in the client's own notation. Every change goes through the program,
// which checks it as the profiles file is checked when it loads.
'use strict';

const CASTS = [
  ['evtCastSpell', 'Cast (as its cast mode says)'],
  ['evtNormalCastSpell', 'Normal Cast'],
  ['evtSmartCastSpell', 'Smart Cast'],
  ['evtSmartCastWithIndicatorSpell', 'Smart Cast with Indicator'],
  ['evtSelfCastSpell', 'Self Cast'],
  ['evtSmartPlusSelfCastSpell', 'Smart Self Cast'],
  ['evtSmartPlusSelfCastWithIndicatorSpell', 'Smart Self Cast with Indicator'],
];
const ABILITIES = ['Q', 'W', 'E', 'R'];

// The client's names of keys, by the key's place on the keyboard (KeyboardEvent.code). A key
// not here has no name the client is known to use, and is refused rather than guessed.
const KEY_NAMES = (() => {
  const names = {
    Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
    Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/',
    Space: 'Space', Tab: 'Tab', Escape: 'Esc', Enter: 'Return',
    ArrowUp: 'Up Arrow', ArrowDown: 'Down Arrow', ArrowLeft: 'Left Arrow', ArrowRight: 'Right Arrow',
  };
  for (let c = 65; c <= 90; c++) names['Key' + String.fromCharCode(c)] = String.fromCharCode(c + 32);
  for (let d = 0; d <= 9; d++) names['Digit' + d] = String(d);
  for (let f = 1; f <= 12; f++) names['F' + f] = 'F' + f;
  return names;
})();
const MODIFIERS = { ShiftLeft: 'Shift', ShiftRight: 'Shift', ControlLeft: 'Ctrl', ControlRight: 'Ctrl',
  AltLeft: 'Alt', AltRight: 'Alt' };
// MouseEvent.button to the client's buttons: 1 left, 2 right, 3 middle, 4 and 5 the side ones.
const MOUSE_NAMES = { 0: 'Button 1', 2: 'Button 2', 1: 'Button 3', 3: 'Button 4', 4: 'Button 5' };
const UNKNOWN_KEY = 'The client\'s name for that key is not known here, so it is not guessed: ' +
  'set it in the client\'s settings, then take the keys the client has now.';

const state = {
  data: null,      // what /api/data gave
  file: null,      // the profiles file as edited here (its members in their order)
  version: 'none', // of the file on disk when it was read
  dirty: false,
  broken: false,   // the file on disk has a mistake: nothing is saved over it
  selected: null,  // the champion open in the editor
  recording: null, // {event, slot, button, modifiers, main}
};

const $ = (id) => document.getElementById(id);

function say(text, kind) {
  const message = $('message');
  message.textContent = text;
  message.className = kind || '';
}

// Accents and letter case aside, and only letters and digits: "kaisa" finds Kai'Sa.
function folded(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
}

const lower = (text) => text.toLowerCase();

function keyOf(object, name) {
  if (!object) return undefined;
  return Object.keys(object).find((k) => lower(k) === lower(name));
}

// Requests under way, on the page for anyone watching it (its tests) to wait for.
let underWay = 0;

async function call(method, path, body) {
  if (!path.startsWith('/api/live')) document.body.dataset.busy = String(++underWay);
  try {
    return await request(method, path, body);
  } finally {
    if (!path.startsWith('/api/live')) document.body.dataset.busy = String(--underWay);
  }
}

async function request(method, path, body) {
  const options = { method, headers: {}, credentials: 'same-origin', cache: 'no-store' };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.headers['X-Champbinds-Csrf'] = state.data ? state.data.csrf : '';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    return { status: 0, body: { error: 'champbinds does not answer: it may have ended' } };
  }
  let json = {};
  try {
    json = await response.json();
  } catch (e) {
    json = { error: 'champbinds refused the request (' + response.status + ')' };
  }
  return { status: response.status, body: json };
}

// --- the profiles in effect ---

function profiles() {
  if (!state.file.profiles) state.file.profiles = {};
  return state.file.profiles;
}

// Where a champion's keys come from: {kind: 'group'|'own'|'builtIn'|'default', name, keys}.
function effect(champion) {
  const groups = state.file.champions || {};
  const mapped = keyOf(groups, champion);
  if (mapped !== undefined) {
    const group = groups[mapped];
    const own = keyOf(state.file.profiles, group);
    const builtIn = state.data.builtIn[lower(group)];
    return { kind: 'group', name: group,
      keys: own !== undefined ? state.file.profiles[own] : (builtIn ? builtIn.keys : {}) };
  }
  const own = keyOf(state.file.profiles, champion);
  if (own !== undefined) return { kind: 'own', name: own, keys: state.file.profiles[own] };
  const builtIn = state.data.builtIn[lower(champion)];
  if (builtIn) return { kind: 'builtIn', name: builtIn.name, keys: builtIn.keys };
  const fileDefault = keyOf(state.file.profiles, 'default');
  if (fileDefault !== undefined) return { kind: 'default', name: 'default', keys: state.file.profiles[fileDefault], own: true };
  return { kind: 'default', name: 'default', keys: state.data.builtIn.default ? state.data.builtIn.default.keys : {} };
}

function effectText(champion) {
  const e = effect(champion);
  if (e.kind === 'group') return 'group "' + e.name + '"';
  if (e.kind === 'own') return 'its own profile';
  if (e.kind === 'builtIn') return 'built-in profile';
  return e.own ? 'your default' : 'the default';
}

// The profile the editor changes for `champion`, made from the keys in effect when it has
// none in the file yet.
function editedProfile(champion) {
  const e = effect(champion);
  const all = profiles();
  if (e.kind === 'group' || e.kind === 'own') {
    let key = keyOf(all, e.name);
    if (key === undefined) {
      key = e.name;
      all[key] = Object.assign({}, e.keys);
    }
    return all[key];
  }
  all[champion] = Object.assign({}, e.keys);
  return all[champion];
}

function changed() {
  state.dirty = true;
  $('save').disabled = state.broken;  // a file with a mistake is fixed in it first
  renderGrid();
  renderEditor();
}

// --- the key notation ---

// The chords of a binding: "[Shift][e],[Button 4]" is ["[Shift][e]", "[Button 4]"].
function chords(notation) {
  const result = [];
  let current = '';
  for (let i = 0; i < notation.length;) {
    const c = notation[i];
    if (c === '[') {
      // "[]]" is the key "]" itself.
      let end = notation[i + 1] === ']' ? i + 2 : notation.indexOf(']', i + 1);
      if (end < 0) end = notation.length - 1;
      current += notation.slice(i, end + 1);
      i = end + 1;
    } else if (c === ',') {
      result.push(current);
      current = '';
      i++;
    } else {
      current += c;
      i++;
    }
  }
  result.push(current);
  return result.map((chord) => chord.trim());
}

function joined(first, second) {
  if (!first) return second || '';
  return second ? first + ',' + second : first;
}

function chord(modifiers, main) {
  const order = ['Shift', 'Ctrl', 'Alt'];
  const names = order.filter((m) => modifiers.has(m));
  if (main) names.push(main);
  return names.map((n) => '[' + n + ']').join('');
}

async function setBinding(event, slot, value) {
  const champion = state.selected;
  const profile = editedProfile(champion);
  const parts = chords(profile[event] || '');
  const first = slot === 0 ? value : (parts[0] || '');
  const second = slot === 1 ? value : (parts[1] || '');
  const notation = joined(first, second);
  // The file's own check decides, so that the page never offers what the file refuses.
  const checked = await call('POST', '/api/check', { binding: notation });
  if (checked.status !== 200) {
    say(checked.body.error || 'refused', 'error');
    return;
  }
  if (notation === '') delete profile[event];
  else profile[event] = notation;
  say('');
  changed();
}

function startRecording(button, event, slot) {
  stopRecording();
  state.recording = { event, slot, button, modifiers: new Set(), main: false };
  button.classList.add('recording');
  button.setAttribute('aria-pressed', 'true');
  $('recorder').hidden = false;
  $('recording').textContent = 'Press the keys for ' + describe(event, slot) + '…';
}

function stopRecording() {
  const r = state.recording;
  if (!r) return;
  r.button.classList.remove('recording');
  r.button.removeAttribute('aria-pressed');
  state.recording = null;
  $('recorder').hidden = true;
}

function describe(event, slot) {
  const cast = CASTS.find(([prefix]) => event.startsWith(prefix) && event.length === prefix.length + 1);
  return ABILITIES[Number(event.slice(-1)) - 1] + ', ' + (cast ? cast[1] : event) +
    (slot === 0 ? ', first binding' : ', second binding');
}

function finishRecording(value) {
  const r = state.recording;
  stopRecording();
  const button = r.button;
  setBinding(r.event, r.slot, value).then(() => {
    const again = document.querySelector('[data-event="' + r.event + '"][data-slot="' + r.slot + '"]');
    (again || button).focus();
  });
}

document.addEventListener('keydown', (e) => {
  const r = state.recording;
  if (!r) {
    const target = e.target;
    if ((e.key === 'Delete' || e.key === 'Backspace') && target.dataset && target.dataset.event) {
      e.preventDefault();
      setBinding(target.dataset.event, Number(target.dataset.slot), '');
    }
    return;
  }
  e.preventDefault();
  e.stopPropagation();
  if (MODIFIERS[e.code]) {
    r.modifiers.add(MODIFIERS[e.code]);
    return;
  }
  const name = KEY_NAMES[e.code];
  if (!name) {
    stopRecording();
    say(UNKNOWN_KEY, 'error');
    return;
  }
  r.main = true;
  const held = new Set();
  if (e.shiftKey) held.add('Shift');
  if (e.ctrlKey) held.add('Ctrl');
  if (e.altKey) held.add('Alt');
  finishRecording(chord(held, name));
}, true);

document.addEventListener('keyup', (e) => {
  const r = state.recording;
  if (!r || !MODIFIERS[e.code]) return;
  e.preventDefault();
  // A modifier pressed and let go alone is a binding of its own.
  if (!r.main) finishRecording(chord(new Set(), MODIFIERS[e.code]));
}, true);

function onSlotMouseDown(e) {
  const r = state.recording;
  if (!r || r.button !== e.currentTarget) return;
  e.preventDefault();
  const name = MOUSE_NAMES[e.button];
  if (!name) {
    stopRecording();
    say(UNKNOWN_KEY, 'error');
    return;
  }
  const held = new Set();
  if (e.shiftKey) held.add('Shift');
  if (e.ctrlKey) held.add('Ctrl');
  if (e.altKey) held.add('Alt');
  finishRecording(chord(held, name));
}

// --- drawing ---

function initials(name) {
  return name.split(/[\s'.&]+/).filter(Boolean).slice(0, 2).map((w) => w[0].toUpperCase()).join('');
}

function renderGrid() {
  const grid = $('grid');
  const query = folded($('search').value);
  let shown = 0;
  for (const item of grid.children) {
    const name = item.dataset.name;
    const visible = !query || folded(name).includes(query);
    item.hidden = !visible;
    if (visible) shown++;
    item.querySelector('.effect').textContent = effectText(name);
    item.querySelector('button').setAttribute('aria-current', name === state.selected ? 'true' : 'false');
  }
  $('count').textContent = shown === 1 ? '1 champion' : shown + ' champions';
}

function buildGrid() {
  const grid = $('grid');
  grid.textContent = '';
  for (const champion of state.data.champions) {
    const item = document.createElement('li');
    item.dataset.name = champion.name;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'champion';
    const face = document.createElement('span');
    face.className = 'face';
    face.textContent = initials(champion.name);
    face.setAttribute('aria-hidden', 'true');
    const icon = document.createElement('img');
    icon.alt = '';
    icon.loading = 'lazy';
    icon.width = 48;
    icon.height = 48;
    icon.addEventListener('error', () => icon.remove());  // the initials show instead
    icon.src = state.data.icons + encodeURIComponent(champion.image);
    face.appendChild(icon);
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = champion.name;
    const effectLine = document.createElement('span');
    effectLine.className = 'effect';
    button.append(face, name, effectLine);
    button.addEventListener("click", () => openChampion(champion.name));
    item.appendChild(button);
    grid.appendChild(item);
  }
  renderGrid();
}

function groupNames() {
  const names = new Set(Object.values(state.file.champions || {}));
  const champions = new Set(state.data.champions.map((c) => lower(c.name)));
  for (const name of Object.keys(profiles())) {
    if (!champions.has(lower(name)) && lower(name) !== 'default') names.add(name);
  }
  return [...names].sort((a, b) => a.localeCompare(b));
}

function renderEditor() {
  const champion = state.selected;
  if (!champion) return;
  $('editor').hidden = false;
  $('editor-title').textContent = champion;
  const e = effect(champion);
  $('effect').textContent = 'In effect: ' + effectText(champion) +
    (e.kind === 'group' ? ' (changes here change every champion of the group)' : '');

  const uses = $('uses');
  uses.textContent = '';
  const own = new Option('its own profile', '');
  uses.add(own);
  for (const group of groupNames()) uses.add(new Option('the group "' + group + '"', 'group:' + group));
  uses.add(new Option('a new group…', 'new'));
  uses.value = e.kind === 'group' ? 'group:' + e.name : '';
  $('new-group').hidden = true;

  const body = $('keys').tBodies[0];
  body.textContent = '';
  for (const [prefix, label] of CASTS) {
    const row = body.insertRow();
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = label;
    row.appendChild(head);
    for (let ability = 1; ability <= 4; ability++) {
      const event = prefix + ability;
      const parts = chords(e.keys[event] || '');
      const cell = row.insertCell();
      for (let slot = 0; slot < 2; slot++) {
        const value = parts[slot] || '';
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'slot' + (value ? '' : ' none');
        button.dataset.event = event;
        button.dataset.slot = String(slot);
        button.textContent = value || (slot === 0 ? 'none' : '+');
        button.setAttribute('aria-label', describe(event, slot) + ': ' + (value || 'no key'));
        button.title = event;
        button.addEventListener('click', () => startRecording(button, event, slot));
        button.addEventListener('mousedown', onSlotMouseDown);
        button.addEventListener('contextmenu', (ev) => { if (state.recording) ev.preventDefault(); });
        button.addEventListener('auxclick', (ev) => ev.preventDefault());
        // The side buttons would take the browser back or forward.
        button.addEventListener('mouseup', (ev) => ev.preventDefault());
        cell.appendChild(button);
      }
    }
  }
  $('take').disabled = !state.data.canTake;
}

function openChampion(champion) {
  stopRecording();
  state.selected = champion;
  $('text-box').hidden = true;
  renderGrid();
  renderEditor();
  $('editor-title').focus();
}

// --- groups, text, the client ---

$('uses').addEventListener('change', () => {
  const champion = state.selected;
  const value = $('uses').value;
  if (value === 'new') {
    $('new-group').hidden = false;
    $('group-name').value = '';
    $('group-name').focus();
    return;
  }
  if (!state.file.champions) state.file.champions = {};
  const mapped = keyOf(state.file.champions, champion);
  if (mapped !== undefined) delete state.file.champions[mapped];
  if (value.startsWith('group:')) useGroup(champion, value.slice(6));
  else {
    if (Object.keys(state.file.champions).length === 0) delete state.file.champions;
    changed();
  }
});

function useGroup(champion, group) {
  // A champion in a group has no profile of its own besides (the file refuses both).
  const own = keyOf(state.file.profiles, champion);
  if (own !== undefined) delete state.file.profiles[own];
  if (!state.file.champions) state.file.champions = {};
  state.file.champions[champion] = group;
  changed();
}

$('make-group').addEventListener('click', () => {
  const name = $('group-name').value.trim();
  if (!name || lower(name) === 'default') {
    say('A group needs a name of its own (not "default").', 'error');
    return;
  }
  if (state.data.champions.some((c) => lower(c.name) === lower(name))) {
    say('"' + name + '" is a champion\'s name; a group needs a name of its own.', 'error');
    return;
  }
  const champion = state.selected;
  const keys = Object.assign({}, effect(champion).keys);
  if (keyOf(profiles(), name) === undefined) profiles()[name] = keys;
  const mapped = keyOf(state.file.champions, champion);
  if (mapped !== undefined) delete state.file.champions[mapped];
  useGroup(champion, name);
  say('');
});

function showText(label, text, readOnly) {
  $('text-box').hidden = false;
  $('text-label').textContent = label;
  $('text').value = text;
  $('text').readOnly = readOnly;
  $('use-text').hidden = readOnly;
  $('text').focus();
  $('text').select();
}

$('copy').addEventListener('click', () => {
  const text = JSON.stringify(effect(state.selected).keys, null, 2);
  showText('The profile as text, to share', text, true);
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  say('The profile is in the box below (and copied, where the browser lets it).');
});

$('paste').addEventListener('click', () => {
  say('');
  showText('Paste a profile here', '', false);
});

$('use-text').addEventListener('click', async () => {
  let profile;
  try {
    profile = JSON.parse($('text').value);
  } catch (e) {
    say('The pasted text is not a profile: it is not JSON (' + e.message + ')', 'error');
    return;
  }
  const checked = await call('POST', '/api/check', { profile });
  if (checked.status !== 200) {
    say('The pasted text is not a profile: ' + (checked.body.error || 'refused'), 'error');
    return;
  }
  replaceKeys(checked.body.profile);
  $('text-box').hidden = true;
  say('The pasted profile is in the editor; save to keep it.');
});

function replaceKeys(keys) {
  const profile = editedProfile(state.selected);
  for (const event of Object.keys(profile)) delete profile[event];
  Object.assign(profile, keys);
  changed();
}

$('take').addEventListener('click', async () => {
  say('Asking the client for its keys…');
  const taken = await call('POST', '/api/take', {});
  if (taken.status !== 200) {
    say('Unable to take the client\'s keys: ' + (taken.body.error || 'refused'), 'error');
    return;
  }
  replaceKeys(taken.body.profile);
  say('The client\'s keys are in the editor; save to keep them.');
});

$('no-key').addEventListener('mousedown', (e) => e.preventDefault());
$('no-key').addEventListener('click', () => { if (state.recording) finishRecording(''); });
$('cancel').addEventListener('mousedown', (e) => e.preventDefault());
$('cancel').addEventListener('click', stopRecording);

$('keep-running').addEventListener('change', () => {
  if ($('keep-running').checked) state.file.keepRunning = true;
  else delete state.file.keepRunning;
  changed();
});

// Served by the tray program: its start with Windows, set at once (it is not in the file).
$('start-with-windows').addEventListener('change', async () => {
  const box = $('start-with-windows');
  box.disabled = true;
  const set = await call('POST', '/api/start', { on: box.checked });
  box.disabled = false;
  if (set.status !== 200) {
    box.checked = !box.checked;
    say(set.body.error || 'unable to change the start with Windows', 'error');
    return;
  }
  box.checked = set.body.startWithWindows === true;
  say(box.checked ? 'champbinds now starts with Windows.' : 'champbinds no longer starts with Windows.');
});

$('search').addEventListener('input', renderGrid);

// --- saving, loading ---

$('save').addEventListener('click', async () => {
  stopRecording();
  const saved = await call('POST', '/api/save', { version: state.version, file: state.file });
  if (saved.status === 409 && saved.body.conflict) {
    say(saved.body.error, 'error');
    offerReload();
    return;
  }
  if (saved.status !== 200) {
    say('Not saved: ' + (saved.body.error || 'refused'), 'error');
    return;
  }
  state.version = saved.body.version;
  state.dirty = false;
  $('save').disabled = true;
  const warnings = saved.body.warnings || [];
  say('Saved.' + (warnings.length ? ' ' + warnings.join(' ') : ''), 'done');
});

function offerReload() {
  const message = $('message');
  const again = document.createElement('button');
  again.type = 'button';
  again.id = 'reload';
  again.textContent = 'Load the file again (your changes here are dropped)';
  again.addEventListener('click', () => load());
  message.append(' ', again);
}

// The page's data came with it; loading again asks for it anew.
function dataWithPage() {
  const block = $('data');
  const text = block ? block.textContent : '';
  if (block) block.remove();
  if (!text) return null;
  const body = JSON.parse(text);
  return { status: body.error ? 502 : 200, body };
}

async function load() {
  const got = dataWithPage() || await call('GET', '/api/data');
  if (got.status !== 200) {
    say(got.body.error || 'unable to load the page\'s data', 'error');
    return;
  }
  state.data = got.body;
  state.version = got.body.fileVersion;
  state.file = got.body.file || { profiles: {} };
  state.dirty = false;
  $('save').disabled = true;
  $('path').textContent = got.body.path ? 'Profiles file: ' + got.body.path : 'No folder for the profiles file is set.';
  $('keep-running').checked = state.file.keepRunning === true;
  state.broken = Boolean(got.body.fileError);
  $('keep-running').disabled = state.broken;
  $('start-switch').hidden = typeof got.body.startWithWindows !== 'boolean';
  $('start-with-windows').checked = got.body.startWithWindows === true;
  if (got.body.fileError) {
    say('The profiles file has a mistake; fix it or move it away, then load the page again: ' +
        got.body.fileError, 'error');
  } else {
    say('');
  }
  buildGrid();
  if (state.selected) renderEditor();
  document.body.dataset.ready = 'true';
}

function showLive(b) {
  if (!b.keeping) {
    $('live').textContent = '';
  } else if (!b.clientFound) {
    $('live').textContent = 'Keeping running: waiting for the League client.';
  } else {
    let line = 'Keeping running: League client found' + (b.phase ? ', ' + b.phase : '') + '.';
    if (b.champion) line += ' ' + b.champion + ': profile "' + b.profile + '" sent.';
    $('live').textContent = line;
  }
}

// The state came with the data; each answer after it comes when the state changes.
async function follow() {
  let since = state.data && state.data.live ? state.data.live.number : '0';
  if (state.data && state.data.live) showLive(state.data.live);
  for (;;) {
    const live = await call('GET', '/api/live?since=' + since);
    if (live.status !== 200) {
      $('live').textContent = 'champbinds does not answer: it may have ended.';
      return;
    }
    since = live.body.number;
    showLive(live.body);
  }
}

window.addEventListener('beforeunload', (e) => {
  if (state.dirty) e.preventDefault();
});

load().then(follow);
