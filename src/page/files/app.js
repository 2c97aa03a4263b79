// The profiles page: every champion, the profile in effect for it, and an editor of its keys
// that writes them in the client's own notation. Every change goes through the program,
// which checks it as the profiles file is checked when it loads. Every map here is made
// without a prototype, so that any name ("__proto__", "constructor") is only a name.
'use strict';

const ABILITIES = ['Q', 'W', 'E', 'R'];
// The 28 events by their prefix, in the client's words.
const CASTS = [
  ['evtCastSpell', 'Cast (as its cast mode says)'],
  ['evtNormalCastSpell', 'Normal Cast'],
  ['evtSmartCastSpell', 'Quick Cast'],
  ['evtSmartCastWithIndicatorSpell', 'Quick Cast with Indicator'],
  ['evtSelfCastSpell', 'Self Cast'],
  ['evtSmartPlusSelfCastSpell', 'Quick Cast with Self Cast'],
  ['evtSmartPlusSelfCastWithIndicatorSpell', 'Quick Cast with Indicator and Self Cast'],
];
const CAST_NAME = bare(Object.fromEntries(CASTS));
// The modes of the client's Hotkeys screen: the event a key casts with, and its self-cast's.
const MODES = [
  { id: 'normal', name: 'Normal Cast', main: 'evtNormalCastSpell', self: 'evtSelfCastSpell' },
  { id: 'quick', name: 'Quick Cast', main: 'evtSmartCastSpell', self: 'evtSmartPlusSelfCastSpell' },
  { id: 'indicator', name: 'Quick Cast with Indicator', main: 'evtSmartCastWithIndicatorSpell',
    self: 'evtSmartPlusSelfCastWithIndicatorSpell' },
];

// The client's names of keys, by the key's place on the keyboard (KeyboardEvent.code). A key
// not here has no name the client is known to use, and is refused rather than guessed.
// Tab and Escape move and cancel here: they come from the list of named keys.
const KEY_NAMES = (() => {
  const names = bare({
    Backquote: '`', Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\',
    Semicolon: ';', Quote: "'", Comma: ',', Period: '.', Slash: '/',
    Space: 'Space', Enter: 'Return', CapsLock: 'CapsLock', Insert: 'Ins', Pause: 'Pause',
    ArrowUp: 'Up Arrow', ArrowDown: 'Down Arrow', ArrowLeft: 'Left Arrow', ArrowRight: 'Right Arrow',
  });
  for (let c = 65; c <= 90; c++) names['Key' + String.fromCharCode(c)] = String.fromCharCode(c + 32);
  for (let d = 0; d <= 9; d++) names['Digit' + d] = String(d);
  for (let f = 1; f <= 12; f++) names['F' + f] = 'F' + f;
  return names;
})();
const MODIFIERS = bare({ ShiftLeft: 'Shift', ShiftRight: 'Shift', ControlLeft: 'Ctrl', ControlRight: 'Ctrl',
  AltLeft: 'Alt', AltRight: 'Alt' });
// MouseEvent.button to the client's buttons over a waiting key: 3 middle, 4 and 5 the side
// ones. The left and right buttons (1, 2) only come from the list.
const MOUSE_NAMES = bare({ 1: 'Button 3', 3: 'Button 4', 4: 'Button 5' });
// The list of named keys: what pressing cannot give, and the names players' files show.
const NAMED = [
  ['Tab', 'Tab'], ['Esc', 'Esc'], ['Back', 'Backspace'], ['Return', 'Enter'], ['Space', 'Space'],
  ['CapsLock', 'Caps Lock'], ['Ins', 'Insert'], ['Pause', 'Pause'], ['Up Arrow', 'Up Arrow'],
  ['Down Arrow', 'Down Arrow'], ['Left Arrow', 'Left Arrow'], ['Right Arrow', 'Right Arrow'],
  ['Button 1', 'Left click'], ['Button 2', 'Right click'], ['Button 3', 'Middle click'],
  ['Button 4', 'Mouse 4'], ['Button 5', 'Mouse 5'],
];
const WORDS = bare({ Esc: 'Esc', Return: 'Enter', Back: 'Backspace', CapsLock: 'Caps Lock', Ins: 'Insert',
  TAB: 'Tab', 'Button 1': 'Left click', 'Button 2': 'Right click', 'Button 3': 'Middle click',
  'Button 4': 'Mouse 4', 'Button 5': 'Mouse 5' });
// The client's ways of writing no key.
const NO_KEY = new Set(['', 'null', '[<Unbound>]']);
// The names players use for champions, as folded below.
const ALIASES = bare({
  mf: 'Miss Fortune', tf: 'Twisted Fate', j4: 'Jarvan IV', jarvan4: 'Jarvan IV', asol: 'Aurelion Sol',
  ww: 'Warwick', tk: 'Tahm Kench', lb: 'LeBlanc', gp: 'Gangplank', kog: "Kog'Maw", cait: 'Caitlyn',
  mundo: 'Dr. Mundo', yi: 'Master Yi', my: 'Master Yi', xz: 'Xin Zhao', kz: "Kha'Zix", bv: "Bel'Veth",
  vk: "Vel'Koz", ks: "K'Sante", rs: "Rek'Sai", cho: "Cho'Gath", nunu: 'Nunu & Willump', heimer: 'Heimerdinger',
  fiddle: 'Fiddlesticks', cass: 'Cassiopeia', morde: 'Mordekaiser', mord: 'Mordekaiser', voli: 'Volibear',
  trynd: 'Tryndamere', naut: 'Nautilus', blitz: 'Blitzcrank', malz: 'Malzahar', liss: 'Lissandra',
  noc: 'Nocturne', sej: 'Sejuani', kass: 'Kassadin', kat: 'Katarina', vlad: 'Vladimir', ez: 'Ezreal',
  renata: 'Renata Glasc', wu: 'Wukong', monkey: 'Wukong', hec: 'Hecarim', aphe: 'Aphelios',
});

const state = {
  data: null,       // what /api/data gave
  file: null,       // the profiles file as edited here
  base: '{}',       // the file as last read from disk, as text, for what is unsaved
  version: 'none',  // of the file on disk when it was read
  broken: false,    // the file on disk has a mistake: nothing is edited or saved over it
  gone: false,      // champbinds does not answer
  selected: null,   // the champion open in the editor, or OTHERS
  view: 'simple',
  chosen: null,     // the key last chosen: {event, slot}
  waiting: null,    // the key waiting for a press: {cell, event, slot, modifiers, main}
  modes: bare({}),  // a mode chosen for an ability with no key yet, by profile and ability
  undo: [],         // {label, file, selected}
  conflicts: [],    // {unit, mine, theirs}
  taken: null,      // the client's keys, shown before they are used
};
const OTHERS = '\u0000default';  // "Every other champion": no champion has this name

const $ = (id) => document.getElementById(id);

function bare(value) {
  if (Array.isArray(value)) return value.map(bare);
  if (value === null || typeof value !== 'object') return value;
  const copy = Object.create(null);
  for (const key of Object.keys(value)) copy[key] = bare(value[key]);
  return copy;
}

const has = (object, key) => object != null && Object.prototype.hasOwnProperty.call(object, key);
const lower = (text) => text.toLowerCase();

function keyOf(object, name) {
  if (!object) return undefined;
  return Object.keys(object).find((k) => lower(k) === lower(name));
}

function say(text, kind) {
  const message = $('message');
  message.textContent = text;
  message.className = kind || '';
}

// Accents and letter case aside, and only letters and digits: "kaisa" finds Kai'Sa.
function folded(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/[^\p{L}\p{N}]/gu, '');
}

function initialsOf(name) {
  return folded(name.split(/[\s.&]+/).filter(Boolean).map((w) => w[0]).join(''));
}

// --- talking to champbinds ---

let underWay = 0;  // requests under way, on the page for its tests to wait for

async function call(method, path, body) {
  const counted = !path.startsWith('/api/live');
  if (counted) document.body.dataset.busy = String(++underWay);
  try {
    return await request(method, path, body);
  } finally {
    if (counted) document.body.dataset.busy = String(--underWay);
  }
}

async function request(method, path, body) {
  const options = { method, headers: {}, credentials: 'same-origin', cache: 'no-store' };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.headers['X-Champbinds-Csrf'] = state.data ? state.data.csrf : '';
    options.body = JSON.stringify(body);
  }
  // Every request is bounded: the client's keys may take a while, the rest never does.
  const abort = new AbortController();
  options.signal = abort.signal;
  const timer = setTimeout(() => abort.abort(), path.startsWith('/api/take') ? 90000 : 30000);
  let response;
  try {
    response = await fetch(path, options);
  } catch (e) {
    clearTimeout(timer);
    noAnswer(!path.startsWith('/api/live'));
    return { status: 0, body: { error: 'champbinds does not answer' } };
  }
  if (state.gone) answersAgain();
  let json;
  try {
    json = bare(await response.json());
  } catch (e) {
    json = { error: 'champbinds refused the request (status ' + response.status + ')' };
  } finally {
    clearTimeout(timer);
  }
  return { status: response.status, body: json };
}

const GONE = 'champbinds has ended, or does not answer. Your unsaved changes stay in this tab: ' +
  'leave it open, and save once champbinds answers again (the page keeps asking).';

function noAnswer(asked) {
  if (asked || !state.gone) say(GONE, 'error');
  if (state.gone) return;
  state.gone = true;
  $('live').textContent = GONE;
  renderBar();
}

function answersAgain() {
  state.gone = false;
  $('live').textContent = '';
  say('champbinds answers again.' + (isDirty() ? ' Save to keep your changes.' : ''), 'done');
  renderBar();
}

// --- the file's model ---

function profiles() {
  if (!state.file.profiles) state.file.profiles = bare({});
  return state.file.profiles;
}

function groupOf(champion) {
  const mapped = keyOf(state.file.champions, champion);
  return mapped === undefined ? undefined : state.file.champions[mapped];
}

function builtIn(name) {
  return has(state.data.builtIn, lower(name)) ? state.data.builtIn[lower(name)] : undefined;
}

function fileProfile(name) {
  const key = keyOf(state.file.profiles, name);
  return key === undefined ? undefined : state.file.profiles[key];
}

// Where a champion's keys come from: {kind: 'group'|'own'|'builtIn'|'default', name, keys}.
function effect(champion) {
  if (champion === OTHERS) {
    const own = fileProfile('default');
    return own ? { kind: 'own', name: keyOf(state.file.profiles, 'default'), keys: own }
      : { kind: 'builtIn', name: 'default', keys: builtIn('default') ? builtIn('default').keys : bare({}) };
  }
  const group = groupOf(champion);
  if (group !== undefined) {
    const own = fileProfile(group);
    return { kind: 'group', name: group, keys: own || (builtIn(group) ? builtIn(group).keys : bare({})) };
  }
  const own = fileProfile(champion);
  if (own) return { kind: 'own', name: keyOf(state.file.profiles, champion), keys: own };
  const b = builtIn(champion);
  if (b) return { kind: 'builtIn', name: b.name, keys: b.keys };
  const fileDefault = fileProfile('default');
  if (fileDefault) return { kind: 'default', name: 'default', keys: fileDefault, own: true };
  return { kind: 'default', name: 'default', keys: builtIn('default') ? builtIn('default').keys : bare({}) };
}

function effectText(champion) {
  if (state.broken) return 'not known yet';
  const e = effect(champion);
  if (champion === OTHERS) return e.kind === 'own' ? 'your default' : 'the built-in default';
  if (e.kind === 'group') return 'group "' + e.name + '"';
  if (e.kind === 'own') return 'its own profile';
  if (e.kind === 'builtIn') return 'built-in profile';
  return e.own ? 'your default' : 'the default';
}

// The keys the editor shows: those of the profile it changes, or none for a champion with no
// profile of its own yet (a new profile starts empty).
function shownKeys() {
  const e = effect(state.selected);
  if (e.kind === 'group' || e.kind === 'own') return e.keys;
  return bare({});
}

function profileName() {
  const e = effect(state.selected);
  if (e.kind === 'group' || e.kind === 'own') return e.name;
  return state.selected === OTHERS ? 'default' : state.selected;
}

// The profile the editor changes, made (empty) when it is not in the file yet.
function editedProfile() {
  const e = effect(state.selected);
  const all = profiles();
  const name = profileName();
  let key = keyOf(all, name);
  if (key === undefined) {
    key = name;
    all[key] = e.kind === 'group' ? bare(e.keys) : bare({});
  }
  return all[key];
}

function groupNames() {
  const names = new Set(Object.values(state.file.champions || bare({})));
  const champions = new Set(state.data.champions.map((c) => lower(c.name)));
  const misspelt = new Set((state.data.nameWarnings || []).filter((w) => w.nearest).map((w) => lower(w.name)));
  for (const name of Object.keys(profiles())) {
    const l = lower(name);
    if (!champions.has(l) && l !== 'default' && !misspelt.has(l)) names.add(name);
  }
  return [...names].sort((a, b) => a.localeCompare(b));
}

function membersOf(group) {
  return Object.keys(state.file.champions || bare({})).filter((c) => lower(state.file.champions[c]) === lower(group));
}

// --- what is unsaved ---

// The file in parts that change apart: the setting, each profile's events, each mapping.
function units(file) {
  const result = new Map();
  if (!file) return result;
  if (has(file, 'keepRunning')) result.set('keepRunning', { name: 'keepRunning', value: file.keepRunning });
  for (const name of Object.keys(file.profiles || bare({})))
    result.set('profile:' + lower(name), { name, value: file.profiles[name] });
  for (const name of Object.keys(file.champions || bare({})))
    result.set('champion:' + lower(name), { name, value: file.champions[name] });
  for (const key of Object.keys(file)) {
    if (!['keepRunning', 'profiles', 'champions'].includes(key)) result.set('other:' + key, { name: key, value: file[key] });
  }
  return result;
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function unsavedCount() {
  if (!state.file) return 0;
  const before = units(JSON.parse(state.base));
  const now = units(state.file);
  let count = 0;
  for (const key of new Set([...before.keys(), ...now.keys()])) {
    const a = before.get(key);
    const b = now.get(key);
    if (a && b && same(a, b)) continue;
    if (key.startsWith('profile:') && (!a || !b || a.name === b.name)) {
      const was = a ? a.value : bare({});
      const is = b ? b.value : bare({});
      let events = 0;
      for (const event of new Set([...Object.keys(was), ...Object.keys(is)]))
        if (was[event] !== is[event]) events++;
      count += Math.max(events, 1);
    } else {
      count++;
    }
  }
  return count;
}

const isDirty = () => unsavedCount() > 0;

function renderBar() {
  const count = unsavedCount();
  $('unsaved').textContent = count === 0 ? 'No unsaved changes'
    : count === 1 ? '1 unsaved change' : count + ' unsaved changes';
  $('save').disabled = state.broken || count === 0 || state.conflicts.length > 0;
  const last = state.undo[state.undo.length - 1];
  $('undo').hidden = !last;
  if (last) $('undo').textContent = 'Undo: ' + last.label;
}

function remember(label) {
  state.undo.push({ label, file: JSON.stringify(state.file), selected: state.selected });
  if (state.undo.length > 20) state.undo.shift();
}

function changed() {
  renderGrid();
  renderEditor();
  renderBar();
}

$('undo').addEventListener('click', () => {
  const last = state.undo.pop();
  if (!last) return;
  state.file = bare(JSON.parse(last.file));
  state.selected = last.selected;
  say('Undone: ' + last.label + '.');
  changed();
});

// --- the key notation, and keys in words ---

// The chords of a binding: "[Shift][e],[Button 4]" is ["[Shift][e]", "[Button 4]"].
function chords(notation) {
  if (NO_KEY.has(notation.trim())) return [];
  const result = [];
  let current = '';
  for (let i = 0; i < notation.length;) {
    const c = notation[i];
    if (c === '[') {
      let end = notation[i + 1] === ']' ? i + 2 : notation.indexOf(']', i + 1);  // "[]]" is "]"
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
  return result.map((chord) => chord.replace(/\]\s+\[/g, '][').trim()).map((c) => (NO_KEY.has(c) ? '' : c));
}

function tokens(chord) {
  return (chord.match(/\[\]\]|\[[^\]]*\]/g) || []).map((t) => t.slice(1, -1));
}

function keyWords(chord) {
  if (!chord || NO_KEY.has(chord)) return 'no key';
  return tokens(chord).map((t) => WORDS[t] || (t.length === 1 ? t.toUpperCase() : t)).join('+');
}

function joined(first, second) {
  if (!first) return second || '';
  return second ? first + ',' + second : first;
}

function chordOf(modifiers, main) {
  const names = ['Shift', 'Ctrl', 'Alt'].filter((m) => modifiers.has(m));
  if (main) names.push(main);
  return names.map((n) => '[' + n + ']').join('');
}

// A key's name for a person, from its place on the keyboard: "Numpad5" is "Numpad 5".
function codeWords(code) {
  return code.replace(/([a-z])([A-Z0-9])/g, '$1 $2').replace(/([A-Z])([A-Z][a-z])/g, '$1 $2');
}

const abilityOf = (event) => ABILITIES[Number(event.slice(-1)) - 1];
const castOf = (event) => CAST_NAME[event.slice(0, -1)] || event;

// --- the simple form: a mode and keys per ability ---

// How the keys of `ability` (1-4) fit the Hotkeys screen's form; {mode} or {why}.
function simpleForm(keys, ability) {
  const bound = (prefix) => chords(keys[prefix + ability] || '').some(Boolean);
  const letter = ABILITIES[ability - 1];
  if (bound('evtCastSpell')) return { why: letter + ' has a key on "Cast (as its cast mode says)"' };
  const mains = MODES.filter((m) => bound(m.main));
  const selves = MODES.filter((m) => bound(m.self));
  if (mains.length > 1) return { why: letter + ' has keys on two ways to cast' };
  if (selves.length > 1) return { why: letter + ' has self-cast keys on two ways to cast' };
  if (mains.length && selves.length && mains[0] !== selves[0])
    return { why: letter + '\'s self-cast key belongs to another way to cast' };
  const mode = mains[0] || selves[0];
  if (mode && chords(keys[mode.self + ability] || '').filter(Boolean).length > 1)
    return { why: letter + ' has two self-cast keys' };
  return { mode: mode ? mode.id : null };
}

function whyNotSimple(keys) {
  for (let a = 1; a <= 4; a++) {
    const form = simpleForm(keys, a);
    if (form.why) return form.why;
  }
  return '';
}

function modeOf(keys, ability) {
  const form = simpleForm(keys, ability);
  const chosen = state.modes[profileName() + '\u0000' + ability];
  return MODES.find((m) => m.id === (form.mode || chosen || 'normal'));
}

// Choosing a mode moves the ability's keys to that mode's events, and clears the others'.
async function setMode(ability, id) {
  const keys = shownKeys();
  const from = modeOf(keys, ability);
  const to = MODES.find((m) => m.id === id);
  state.modes[profileName() + '\u0000' + ability] = id;
  if (from === to) return;
  const main = keys[from.main + ability];
  const self = keys[from.self + ability];
  if (main === undefined && self === undefined) {
    renderEditor();
    return;
  }
  const profile = editedProfile();
  for (const m of MODES) {
    delete profile[m.main + ability];
    delete profile[m.self + ability];
  }
  if (main !== undefined) profile[to.main + ability] = main;
  if (self !== undefined) profile[to.self + ability] = self;
  say(ABILITIES[ability - 1] + ' casts by ' + to.name + ' now.');
  changed();
}

// --- keys used twice ---

// Each key (its chord) to the places it is on: [{event, slot}].
function placesOfKeys(keys) {
  const places = new Map();
  for (const [prefix] of CASTS) {
    for (let a = 1; a <= 4; a++) {
      const event = prefix + a;
      chords(keys[event] || '').forEach((chord, slot) => {
        if (!chord) return;
        const key = lower(chord);
        if (!places.has(key)) places.set(key, []);
        places.get(key).push({ event, slot });
      });
    }
  }
  return places;
}

function placeWords(place) {
  return castOf(place.event) + ' on ' + abilityOf(place.event) + (place.slot ? ' (second key)' : '');
}

function alsoText(places, event, slot, chord) {
  if (!chord) return '';
  const others = (places.get(lower(chord)) || []).filter((p) => p.event !== event || p.slot !== slot);
  return others.length ? 'also ' + others.map(placeWords).join(', ') : '';
}

// --- setting a key ---

async function setBinding(event, slot, value) {
  const keys = shownKeys();
  const parts = chords(keys[event] || '');
  const first = slot === 0 ? value : (parts[0] || '');
  const second = slot === 1 ? value : (parts[1] || '');
  const notation = joined(first, second);
  if (notation === (keys[event] || '')) {
    say(placeWords({ event, slot }) + ' is ' + keyWords(value) + ' already.');
    return;
  }
  // The file's own check decides, so that the page never offers what the file refuses.
  const checked = await call('POST', '/api/check', { binding: notation });
  if (checked.status === 0) return;
  if (checked.status !== 200) {
    say('That key is refused: ' + (checked.body.error || 'champbinds did not say why'), 'error');
    return;
  }
  const profile = editedProfile();
  if (notation === '') delete profile[event];
  else profile[event] = notation;
  say(placeWords({ event, slot }) + ': ' + keyWords(value) + '.');
  changed();
}

function cellFor(event, slot) {
  return document.querySelector('button.slot[data-event="' + event + '"][data-slot="' + slot + '"]');
}

function startWaiting(cell) {
  stopWaiting();
  state.waiting = { cell, event: cell.dataset.event, slot: Number(cell.dataset.slot), modifiers: new Set(), main: false };
  state.chosen = { event: cell.dataset.event, slot: Number(cell.dataset.slot) };
  cell.classList.add('recording');
  cell.setAttribute('aria-pressed', 'true');
  cell.querySelector('.key').textContent = 'Press a key…';
  renderNamed();
}

function stopWaiting() {
  const w = state.waiting;
  if (!w) return;
  state.waiting = null;
  w.cell.classList.remove('recording');
  w.cell.removeAttribute('aria-pressed');
  w.cell.querySelector('.key').textContent = w.cell.dataset.words;
}

function finishWaiting(value) {
  const w = state.waiting;
  stopWaiting();
  setBinding(w.event, w.slot, value).then(() => {
    const again = cellFor(w.event, w.slot);
    if (again && document.activeElement !== again) again.focus();
  });
}

function held(e) {
  const modifiers = new Set();
  if (e.shiftKey) modifiers.add('Shift');
  if (e.ctrlKey) modifiers.add('Ctrl');
  if (e.altKey) modifiers.add('Alt');
  return modifiers;
}

document.addEventListener('keydown', (e) => {
  const w = state.waiting;
  const target = e.target;
  const onCell = target && target.classList && target.classList.contains('slot');
  if (!w || w.cell !== target) {
    if ((e.key === 'Delete' || e.key === 'Backspace') && onCell) {
      e.preventDefault();
      setBinding(target.dataset.event, Number(target.dataset.slot), '');
    } else if ((e.ctrlKey || e.metaKey) && !e.altKey && lower(e.key) === 's') {
      e.preventDefault();
      save();
    }
    return;
  }
  if (e.key === 'Tab') {
    stopWaiting();  // and focus moves on
    return;
  }
  e.preventDefault();
  e.stopPropagation();
  if (e.key === 'Escape') {
    stopWaiting();
    say('Nothing changed.');
    return;
  }
  if (e.key === 'Delete' || e.key === 'Backspace') {
    finishWaiting('');
    return;
  }
  if (MODIFIERS[e.code]) {
    w.modifiers.add(MODIFIERS[e.code]);
    return;
  }
  const name = KEY_NAMES[e.code];
  if (!name) {
    stopWaiting();
    say(codeWords(e.code || e.key) + ' has no name the client is known to use, so it is not set: ' +
        'choose another key, or set it in the client\'s settings and take the client\'s keys.', 'error');
    return;
  }
  w.main = true;
  finishWaiting(chordOf(held(e), name));
}, true);

document.addEventListener('keyup', (e) => {
  const w = state.waiting;
  if (!w || w.cell !== e.target || !MODIFIERS[e.code]) return;
  e.preventDefault();
  // A modifier pressed and let go alone is a key of its own.
  if (!w.main) finishWaiting(chordOf(new Set(), MODIFIERS[e.code]));
}, true);

// A mouse button counts only pressed over the waiting key; anywhere else it cancels.
document.addEventListener('mousedown', (e) => {
  const w = state.waiting;
  if (e.button === 3 || e.button === 4) e.preventDefault();  // never back or forward
  if (!w) return;
  if (!w.cell.contains(e.target)) {
    stopWaiting();
    return;
  }
  e.preventDefault();
  const name = MOUSE_NAMES[e.button];
  if (name) finishWaiting(chordOf(held(e), name));
}, true);

for (const kind of ['mouseup', 'auxclick']) {
  document.addEventListener(kind, (e) => {
    if (e.button === 3 || e.button === 4 || (e.button === 1 && e.target.closest && e.target.closest('.slot')))
      e.preventDefault();
  }, true);
}
document.addEventListener('contextmenu', (e) => {
  if (state.waiting) e.preventDefault();
}, true);
document.addEventListener('focusout', (e) => {
  if (state.waiting && state.waiting.cell === e.target) stopWaiting();
});

function onCellClick(e) {
  const cell = e.currentTarget;
  if (state.waiting && state.waiting.cell === cell) return;  // a second click is no key
  startWaiting(cell);
}

function onCellFocus(e) {
  const cell = e.currentTarget;
  state.chosen = { event: cell.dataset.event, slot: Number(cell.dataset.slot) };
  renderNamed();
}

// --- the named keys' list ---

function buildNamed() {
  const select = $('named');
  select.add(new Option('a named key or mouse button…', ''));
  for (const [name, words] of NAMED) select.add(new Option(words, name));
}

function renderNamed() {
  const c = state.chosen;
  $('named-label').textContent = c ? 'Or set ' + placeWords(c) + ' to' : 'Or set the chosen key to';
  $('named-set').disabled = !c;
}

$('named-set').addEventListener('click', () => {
  const c = state.chosen;
  const name = $('named').value;
  if (!c || !name) {
    say('Choose a key in the table, and a named key in the list.', 'error');
    return;
  }
  const modifiers = new Set($('named-with').value ? [$('named-with').value] : []);
  setBinding(c.event, c.slot, chordOf(modifiers, name));
});

// --- drawing ---

function initials(name) {
  return name.split(/[\s'.&]+/).filter(Boolean).slice(0, 2).map((w) => w[0].toUpperCase()).join('');
}

function matches(name, query) {
  if (!query) return true;
  const f = folded(name);
  return f.includes(query) || initialsOf(name) === query || (has(ALIASES, query) && ALIASES[query] === name);
}

function visibleItems() {
  return [...$('grid').children].filter((item) => !item.hidden);
}

function renderGrid() {
  const query = folded($('search').value);
  let shown = 0;
  for (const item of $('grid').children) {
    const name = item.dataset.name;
    const visible = matches(name, query);
    item.hidden = !visible;
    if (visible) shown++;
    item.querySelector('.effect').textContent = effectText(name);
    item.querySelector('button').setAttribute('aria-current', name === state.selected ? 'true' : 'false');
  }
  $('others-effect').textContent = effectText(OTHERS);
  $('others').setAttribute('aria-current', state.selected === OTHERS ? 'true' : 'false');
  $('count').textContent = (shown === 1 ? '1 champion' : shown + ' champions') +
    (shown === 1 && query ? ': Enter opens it' : '');
  // One tab stop: the champion open, or else the first shown.
  const items = visibleItems();
  const current = items.find((i) => i.dataset.name === state.selected) || items[0];
  for (const item of $('grid').children) item.querySelector('button').tabIndex = item === current ? 0 : -1;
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
    button.addEventListener('click', () => openChampion(champion.name));
    item.appendChild(button);
    grid.appendChild(item);
  }
  renderGrid();
}

// Arrow keys move inside the grid, as its columns are laid out.
$('grid').addEventListener('keydown', (e) => {
  const items = visibleItems();
  const at = items.findIndex((i) => i.contains(document.activeElement));
  if (at < 0) return;
  let next = at;
  const top = (i) => items[i].offsetTop;
  let columns = 1;
  while (columns < items.length && top(columns) === top(0)) columns++;
  if (e.key === 'ArrowRight') next = Math.min(items.length - 1, at + 1);
  else if (e.key === 'ArrowLeft') next = Math.max(0, at - 1);
  else if (e.key === 'ArrowDown') next = Math.min(items.length - 1, at + columns);
  else if (e.key === 'ArrowUp') next = Math.max(0, at - columns);
  else if (e.key === 'Home') next = 0;
  else if (e.key === 'End') next = items.length - 1;
  else return;
  e.preventDefault();
  for (const item of $('grid').children) item.querySelector('button').tabIndex = -1;
  const button = items[next].querySelector('button');
  button.tabIndex = 0;
  button.focus();
});

function pronoun() {
  return state.selected === OTHERS ? 'every other champion' : state.selected;
}

function renderEditor() {
  const champion = state.selected;
  if (!champion) return;
  const title = champion === OTHERS ? 'Every other champion' : champion;
  $('editor-title').textContent = title;
  if (state.broken) {
    $('open').hidden = true;
    $('effect').textContent = 'Editing is closed until the profiles file is fixed and loaded again (see above).';
    return;
  }
  $('open').hidden = false;
  const e = effect(champion);
  const keys = shownKeys();
  let line;
  if (champion === OTHERS) {
    line = e.kind === 'own' ? 'Your "default" profile: the keys of every champion with no profile of its own.'
      : 'The built-in default is in effect for every champion with no profile of its own. Keys set here make your "default" profile.';
  } else if (e.kind === 'group') {
    line = 'In effect: the group "' + e.name + '". A change here changes every champion of the group.';
  } else if (e.kind === 'own') {
    line = 'In effect: ' + champion + '\'s own profile.';
  } else {
    line = 'In effect: ' + effectText(champion) + '. ' + champion + ' has no profile of its own: keys set here ' +
      'make one, starting with no key.';
  }
  $('effect').textContent = line;
  const fresh = Object.keys(keys).length === 0 && e.kind !== 'group' && !(champion === OTHERS && e.kind === 'own');
  $('start').hidden = !fresh;
  $('start-text').textContent = 'It starts empty.';
  $('start-default').textContent = champion === OTHERS ? 'Start from the built-in default' : 'Start from the keys in effect';
  renderMembers(e);
  renderUses(e);
  renderActions(e);

  const why = whyNotSimple(keys);
  if (why && state.view === 'simple') state.view = 'all';
  $('view-simple').disabled = Boolean(why);
  $('view-simple').setAttribute('aria-pressed', String(state.view === 'simple'));
  $('view-all').setAttribute('aria-pressed', String(state.view === 'all'));
  $('why-all').textContent = why ? 'Shown as all events: ' + why + ', which the form of each ability has no place for.' : '';
  $('simple').hidden = state.view !== 'simple';
  $('keys').hidden = state.view !== 'all';
  const places = placesOfKeys(keys);
  if (state.view === 'simple') renderSimple(keys, places);
  else renderAll(keys, places);
  $('take').disabled = !state.data.canTake;
  $('start-client').disabled = !state.data.canTake;
  renderNamed();
}

function makeCell(keys, places, event, slot, label) {
  const value = chords(keys[event] || '')[slot] || '';
  const words = keyWords(value);
  const also = alsoText(places, event, slot, value);
  const cell = document.createElement('button');
  cell.type = 'button';
  cell.className = 'slot' + (value ? '' : ' none') + (also ? ' twice' : '');
  cell.dataset.event = event;
  cell.dataset.slot = String(slot);
  cell.dataset.words = words;
  const key = document.createElement('span');
  key.className = 'key';
  key.textContent = words;
  cell.appendChild(key);
  if (also) {
    const note = document.createElement('span');
    note.className = 'also';
    note.textContent = also;
    cell.appendChild(note);
  }
  cell.setAttribute('aria-label', label + ': ' + words + (also ? '; ' + also : ''));
  cell.title = event + (slot ? ', second key' : '');
  cell.addEventListener('click', onCellClick);
  cell.addEventListener('focus', onCellFocus);
  return cell;
}

function renderSimple(keys, places) {
  const body = $('simple').tBodies[0];
  body.textContent = '';
  for (let a = 1; a <= 4; a++) {
    const letter = ABILITIES[a - 1];
    const mode = modeOf(keys, a);
    const row = body.insertRow();
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = letter;
    row.appendChild(head);
    const select = document.createElement('select');
    select.id = 'mode-' + a;
    select.setAttribute('aria-label', 'How ' + letter + ' casts');
    for (const m of MODES) select.add(new Option(m.name, m.id));
    select.value = mode.id;
    select.addEventListener('change', () => setMode(a, select.value));
    row.insertCell().appendChild(select);
    const where = letter + ', ' + mode.name;
    row.insertCell().appendChild(makeCell(keys, places, mode.main + a, 0, where + ', key'));
    row.insertCell().appendChild(makeCell(keys, places, mode.main + a, 1, where + ', second key'));
    row.insertCell().appendChild(makeCell(keys, places, mode.self + a, 0, where + ', self-cast key'));
  }
}

function renderAll(keys, places) {
  const body = $('keys').tBodies[0];
  body.textContent = '';
  for (const [prefix, label] of CASTS) {
    const row = body.insertRow();
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = label;
    row.appendChild(head);
    for (let a = 1; a <= 4; a++) {
      const cell = row.insertCell();
      const where = ABILITIES[a - 1] + ', ' + label;
      cell.appendChild(makeCell(keys, places, prefix + a, 0, where + ', key'));
      cell.appendChild(makeCell(keys, places, prefix + a, 1, where + ', second key'));
    }
  }
}

function renderMembers(e) {
  const box = $('members');
  box.textContent = '';
  if (e.kind !== 'group') return;
  const members = membersOf(e.name);
  const head = document.createElement('p');
  head.textContent = 'The group "' + e.name + '" is for ' + members.length +
    (members.length === 1 ? ' champion:' : ' champions:');
  const list = document.createElement('ul');
  list.className = 'members';
  for (const member of members) {
    const item = document.createElement('li');
    item.append(member + ' ');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', 'Remove ' + member + ' from the group "' + e.name + '"');
    remove.addEventListener('click', () => {
      remember(member + ' removed from "' + e.name + '"');
      unmap(member);
      say(member + ' is no longer in the group "' + e.name + '".');
      changed();
    });
    item.appendChild(remove);
    list.appendChild(item);
  }
  box.append(head, list);
}

function renderUses(e) {
  $('uses-row').hidden = state.selected === OTHERS;
  const uses = $('uses');
  uses.textContent = '';
  uses.add(new Option('its own profile', ''));
  for (const group of groupNames()) uses.add(new Option('the group "' + group + '"', 'group:' + group));
  uses.add(new Option('a new group…', 'new'));
  uses.value = e.kind === 'group' ? 'group:' + e.name : '';
  $('new-group').hidden = true;
}

function actionButton(text, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = text;
  button.addEventListener('click', onClick);
  $('profile-actions').appendChild(button);
  return button;
}

function renderActions(e) {
  $('profile-actions').textContent = '';
  const champion = state.selected;
  if (e.kind === 'own') {
    const back = champion === OTHERS ? 'the built-in default'
      : builtIn(champion) ? 'its built-in profile' : fileProfile('default') ? 'your default' : 'the default';
    actionButton('Reset to ' + back, () => {
      remember(pronoun() + ' reset');
      delete state.file.profiles[e.name];
      say((champion === OTHERS ? 'Every other champion' : champion) + ' is back to ' + back + '.');
      changed();
    }).id = 'reset';
  }
  if (e.kind === 'group') {
    actionButton('Remove ' + champion + ' from the group', () => {
      remember(champion + ' removed from "' + e.name + '"');
      unmap(champion);
      say(champion + ' is no longer in the group "' + e.name + '".');
      changed();
    }).id = 'remove';
    actionButton('Rename the group', () => renameGroup(e.name)).id = 'rename';
    actionButton('Delete the group', () => {
      const members = membersOf(e.name);
      remember('the group "' + e.name + '" deleted');
      for (const member of members) unmap(member);
      const key = keyOf(state.file.profiles, e.name);
      if (key !== undefined) delete state.file.profiles[key];
      say('The group "' + e.name + '" is deleted; ' + members.join(', ') + ' use their own keys or the default again.');
      changed();
    }).id = 'delete-group';
  }
}

function unmap(champion) {
  const mapped = keyOf(state.file.champions, champion);
  if (mapped !== undefined) delete state.file.champions[mapped];
  if (state.file.champions && Object.keys(state.file.champions).length === 0) delete state.file.champions;
}

function nameProblem(name) {
  if (!name) return 'A group needs a name.';
  if (lower(name) === 'default') return 'A group needs a name of its own (not "default").';
  if (state.data.champions.some((c) => lower(c.name) === lower(name)))
    return '"' + name + '" is a champion\'s name; a group needs a name of its own.';
  if (keyOf(state.file.profiles, name) !== undefined) return 'There is a profile named "' + name + '" already.';
  return '';
}

function renameGroup(old) {
  const box = $('profile-actions');
  box.textContent = '';
  const label = document.createElement('label');
  label.htmlFor = 'rename-to';
  label.textContent = 'New name of "' + old + '"';
  const input = document.createElement('input');
  input.id = 'rename-to';
  input.value = old;
  const done = document.createElement('button');
  done.type = 'button';
  done.id = 'rename-done';
  done.textContent = 'Rename';
  done.addEventListener('click', () => {
    const name = input.value.trim();
    const problem = lower(name) === lower(old) ? '' : nameProblem(name);
    if (problem) {
      say(problem, 'error');
      return;
    }
    remember('"' + old + '" renamed');
    const key = keyOf(state.file.profiles, old);
    if (key !== undefined) {
      const renamed = bare({});
      for (const k of Object.keys(state.file.profiles)) renamed[k === key ? name : k] = state.file.profiles[k];
      state.file.profiles = renamed;
    }
    for (const c of Object.keys(state.file.champions || bare({})))
      if (lower(state.file.champions[c]) === lower(old)) state.file.champions[c] = name;
    say('The group "' + old + '" is "' + name + '" now.');
    changed();
  });
  box.append(label, input, done);
  input.focus();
}

function openChampion(champion) {
  stopWaiting();
  if (champion !== state.selected) state.view = 'simple';
  state.selected = champion;
  state.chosen = null;
  $('text-box').hidden = true;
  $('take-box').hidden = true;
  renderGrid();
  renderEditor();
  $('editor-title').focus();
}

$('others').addEventListener('click', () => openChampion(OTHERS));

$('view-simple').addEventListener('click', () => { state.view = 'simple'; renderEditor(); });
$('view-all').addEventListener('click', () => { state.view = 'all'; renderEditor(); });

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
  unmap(champion);
  if (value.startsWith('group:')) useGroup(champion, value.slice(6));
  else changed();
});

function useGroup(champion, group) {
  // A champion in a group has no profile of its own besides (the file refuses both).
  const own = keyOf(state.file.profiles, champion);
  if (own !== undefined) {
    remember(champion + ' put in "' + group + '"');
    delete state.file.profiles[own];
  }
  if (!state.file.champions) state.file.champions = bare({});
  state.file.champions[champion] = group;
  changed();
}

$('make-group').addEventListener('click', () => {
  const name = $('group-name').value.trim();
  const problem = nameProblem(name);
  if (problem) {
    say(problem, 'error');
    return;
  }
  const champion = state.selected;
  profiles()[name] = bare(shownKeys());
  unmap(champion);
  useGroup(champion, name);
  say('The group "' + name + '" is made, for ' + champion + '.');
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
  const text = JSON.stringify(shownKeys(), null, 2);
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
    say('The pasted text is not a profile: it is not JSON text such as {"evtSmartCastSpell1": "[q]"}.', 'error');
    return;
  }
  const checked = await call('POST', '/api/check', { profile });
  if (checked.status === 0) return;
  if (checked.status !== 200) {
    say('The pasted text is not a profile: ' + (checked.body.error || 'refused'), 'error');
    return;
  }
  remember('the pasted profile');
  replaceKeys(checked.body.profile);
  $('text-box').hidden = true;
  say('The pasted profile is in the editor; save to keep it.');
});

function replaceKeys(keys) {
  const profile = editedProfile();
  for (const event of Object.keys(profile)) delete profile[event];
  Object.assign(profile, keys);
  changed();
}

function takeError(taken) {
  const error = taken.body.error || '';
  if (/not running|could ?n[o']t connect|no league client/i.test(error)) return 'Open the League client, then try again.';
  return 'Unable to take the client\'s keys: ' + (error || 'champbinds did not say why') + '.';
}

async function take() {
  say('Asking the client for its keys…');
  const taken = await call('POST', '/api/take', {});
  if (taken.status === 0) return;
  if (taken.status !== 200) {
    say(takeError(taken), 'error');
    return;
  }
  const keys = shownKeys();
  const incoming = taken.body.profile;
  const lines = [];
  for (const [prefix] of CASTS) {
    for (let a = 1; a <= 4; a++) {
      const event = prefix + a;
      const before = chords(keys[event] || '').filter(Boolean).map(keyWords).join(', ') || 'no key';
      const after = chords(incoming[event] || '').filter(Boolean).map(keyWords).join(', ') || 'no key';
      if (before !== after) lines.push(ABILITIES[a - 1] + ', ' + castOf(event) + ': ' + before + ' → ' + after);
    }
  }
  const e = effect(state.selected);
  const whose = e.kind === 'group' ? 'the group "' + e.name + '" (' + membersOf(e.name).join(', ') + ')'
    : state.selected === OTHERS ? 'your default' : state.selected + '\'s profile';
  const note = taken.body.note || taken.body.message || '';
  state.taken = incoming;
  $('take-box').hidden = false;
  $('take-text').textContent = (note ? note + ' ' : '') + (lines.length
    ? 'The client\'s keys would change ' + lines.length + (lines.length === 1 ? ' key' : ' keys') + ' of ' + whose + ':'
    : 'The client has the same keys as ' + whose + '.');
  const list = $('take-list');
  list.textContent = '';
  for (const line of lines) {
    const item = document.createElement('li');
    item.textContent = line;
    list.appendChild(item);
  }
  $('take-use').hidden = lines.length === 0;
  say('');
  $(lines.length ? 'take-use' : 'take-keep').focus();
}

$('take').addEventListener('click', take);
$('start-client').addEventListener('click', take);
$('take-use').addEventListener('click', () => {
  remember('the client\'s keys taken');
  replaceKeys(state.taken);
  $('take-box').hidden = true;
  say('The client\'s keys are in the editor; save to keep them, or undo.');
});
$('take-keep').addEventListener('click', () => {
  $('take-box').hidden = true;
  state.taken = null;
  say('Nothing changed.');
});
$('start-default').addEventListener('click', () => {
  const e = effect(state.selected);
  remember('started from ' + (state.selected === OTHERS ? 'the built-in default' : 'the keys in effect'));
  replaceKeys(bare(e.keys));
});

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

for (const kind of ['input', 'change']) $('search').addEventListener(kind, renderGrid);
$('search').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  const items = visibleItems();
  if (items.length === 1) {
    e.preventDefault();
    openChampion(items[0].dataset.name);
  }
});

$('copy-folder').addEventListener('click', () => {
  const folder = $('banner-folder').textContent;
  if (navigator.clipboard) navigator.clipboard.writeText(folder).catch(() => {});
  say('The folder\'s path is copied (where the browser lets it): ' + folder);
});
$('load-again').addEventListener('click', () => load(true));

// --- saving, loading ---

async function save() {
  stopWaiting();
  if ($('save').disabled) return;
  say('Saving…');
  const saved = await call('POST', '/api/save', { version: state.version, file: state.file });
  if (saved.status === 0) return;
  if (saved.status === 409 && saved.body.conflict) {
    await merge();
    return;
  }
  if (saved.status !== 200) {
    say('Not saved: ' + (saved.body.error || 'champbinds did not say why') + '.', 'error');
    return;
  }
  state.version = saved.body.version;
  state.base = JSON.stringify(state.file);
  renderBar();
  const warnings = saved.body.warnings || [];
  say('Saved.' + (warnings.length ? ' ' + warnings.join('; ') + '.' : ''), 'done');
}

$('save').addEventListener('click', save);

// Another program changed the file: the changes made here go onto the new file where they
// touch other parts of it; a part changed on both sides waits for the player's pick.
async function merge() {
  const got = await call('GET', '/api/data');
  if (got.status === 0) return;
  if (got.status !== 200) {
    say('The profiles file changed on disk, and it cannot be read now: your changes stay here. ' +
        (got.body.error || ''), 'error');
    return;
  }
  if (got.body.fileMistake || got.body.fileError) {
    showBroken(got.body);
    say('The profiles file changed on disk and now has a mistake: your changes stay in this tab ' +
        'until it is fixed and loaded again.', 'error');
    return;
  }
  mergeWith(got.body);
}

function mergeWith(body) {
  const base = units(JSON.parse(state.base));
  const mine = units(state.file);
  const theirsFile = body.file || bare({ profiles: {} });
  const theirs = units(theirsFile);
  const result = bare(JSON.parse(JSON.stringify(theirsFile)));
  const conflicts = [];
  for (const unit of new Set([...base.keys(), ...mine.keys(), ...theirs.keys()])) {
    const b = base.get(unit);
    const m = mine.get(unit);
    const t = theirs.get(unit);
    if (same(m, b) || same(m, t)) continue;  // the file's stands
    if (same(t, b)) setUnit(result, unit, m);
    else conflicts.push({ unit, mine: m, theirs: t });
  }
  state.broken = false;
  $('banner').hidden = true;
  $('keep-running').disabled = false;
  state.file = result;
  state.base = JSON.stringify(theirsFile);
  state.version = body.fileVersion;
  state.conflicts = conflicts;
  $('keep-running').checked = state.file.keepRunning === true;
  renderConflicts();
  changed();
  if (conflicts.length) {
    say('Another program changed the file: your other changes are kept on it; pick one side for each part above.', 'error');
    $('conflicts-title').focus();
  } else {
    say('Another program changed the file: your changes are kept on the new file. Save to keep them.', 'done');
  }
}

function setUnit(file, unit, value) {
  const [kind, ...rest] = unit.split(':');
  const name = rest.join(':');
  const member = kind === 'profile' ? 'profiles' : kind === 'champion' ? 'champions' : null;
  if (!member) {
    const key = kind === 'keepRunning' ? 'keepRunning' : name;
    if (value === undefined) delete file[key];
    else file[key] = value.value;
    return;
  }
  const old = file[member] || bare({});
  const next = bare({});
  let placed = false;
  for (const key of Object.keys(old)) {
    if (lower(key) === name) {
      if (value !== undefined) next[value.name] = value.value;
      placed = true;
    } else {
      next[key] = old[key];
    }
  }
  if (!placed && value !== undefined) next[value.name] = value.value;
  file[member] = next;
}

function unitTitle(conflict) {
  const any = conflict.mine || conflict.theirs;
  if (conflict.unit === 'keepRunning') return 'The keep-running setting';
  if (conflict.unit.startsWith('champion:')) return 'The group of ' + any.name;
  if (conflict.unit.startsWith('profile:')) return 'The profile "' + any.name + '"';
  return '"' + any.name + '"';
}

function unitText(unit, value) {
  if (value === undefined) return ['not in the file (removed)'];
  if (unit.startsWith('profile:')) {
    const lines = [];
    for (const [prefix] of CASTS)
      for (let a = 1; a <= 4; a++) {
        const words = chords(value.value[prefix + a] || '').filter(Boolean).map(keyWords);
        if (words.length) lines.push(ABILITIES[a - 1] + ', ' + castOf(prefix + a) + ': ' + words.join(', '));
      }
    return lines.length ? lines : ['no key'];
  }
  if (unit.startsWith('champion:')) return ['the group "' + value.value + '"'];
  return [JSON.stringify(value.value)];
}

function renderConflicts() {
  const list = $('conflict-list');
  list.textContent = '';
  $('conflicts').hidden = state.conflicts.length === 0;
  for (const conflict of state.conflicts) {
    const box = document.createElement('div');
    box.className = 'conflict';
    const title = document.createElement('h3');
    title.textContent = unitTitle(conflict);
    box.appendChild(title);
    const sides = document.createElement('div');
    sides.className = 'sides';
    for (const [side, words, value] of [['mine', 'Yours, from this page', conflict.mine],
      ['theirs', 'In the file now', conflict.theirs]]) {
      const column = document.createElement('div');
      column.className = 'side';
      const head = document.createElement('h4');
      head.textContent = words;
      const lines = document.createElement('ul');
      for (const line of unitText(conflict.unit, value)) {
        const item = document.createElement('li');
        item.textContent = line;
        lines.appendChild(item);
      }
      const pick = document.createElement('button');
      pick.type = 'button';
      pick.dataset.pick = side;
      pick.textContent = side === 'mine' ? 'Keep yours' : 'Keep the file\'s';
      pick.setAttribute('aria-label', pick.textContent + ': ' + unitTitle(conflict));
      pick.addEventListener('click', () => {
        setUnit(state.file, conflict.unit, value);
        state.conflicts = state.conflicts.filter((c) => c !== conflict);
        renderConflicts();
        changed();
        say(state.conflicts.length ? 'Picked; ' + state.conflicts.length + ' left to pick.'
          : 'Every part is picked: save to keep the result.', 'done');
      });
      column.append(head, lines, pick);
      sides.appendChild(column);
    }
    box.appendChild(sides);
    list.appendChild(box);
  }
}

// The page's data came with it; loading again asks for it anew.
function dataWithPage() {
  const block = $('data');
  const text = block ? block.textContent : '';
  if (block) block.remove();
  if (!text) return null;
  const body = bare(JSON.parse(text));
  return { status: body.error ? 502 : 200, body };
}

function folderOf(path) {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return at > 0 ? path.slice(0, at) : path;
}

function showBroken(body) {
  state.broken = true;
  const m = body.fileMistake;
  const where = m && m.line ? 'line ' + m.line + ': ' : '';
  const words = m ? m.words : (body.fileError || '');
  $('banner').hidden = false;
  $('banner-text').textContent = 'The profiles file has a mistake, so nothing can change here until it is fixed: ' +
    where + words + '. Fix it in the file, save it, then Load again.';
  $('banner-folder').textContent = folderOf(body.path || '');
  $('banner-folder-line').hidden = !body.path;
  $('keep-running').disabled = true;
  renderGrid();
  if (state.selected) renderEditor();
  renderBar();
}

function showNotice(body) {
  const lines = [];
  if (body.championsFrom === 'saved')
    lines.push('No Internet connection: the champions shown are those of the list saved at the last start.');
  else if (body.championsFrom === 'none')
    lines.push('No Internet connection, and no champion list saved from an earlier start: the champions appear ' +
      'once champbinds can load them (Load again then). "Every other champion" can be set now.');
  for (const w of body.nameWarnings || [])
    lines.push('"' + w.name + '" in the file matches no champion' + (w.nearest ? ': did you mean "' + w.nearest + '"?' : '.'));
  $('notice').textContent = lines.join(' ');
}

async function load(again) {
  // Changes made here are never dropped unasked: they go onto the file as it is now.
  const mine = again && state.file && isDirty();
  const got = (!again && dataWithPage()) || await call('GET', '/api/data');
  if (got.status === 0) return;
  if (got.status !== 200) {
    const error = got.body.error || 'champbinds could not give the page its data';
    const offline = /champion list/i.test(error);
    $('banner').hidden = false;
    $('banner-text').textContent = (offline
      ? 'champbinds could not load the champion list (is there an Internet connection?): '
      : 'The page could not load: ') + error + '. Load again to try once more.';
    $('banner-folder-line').hidden = true;
    if (!state.data) state.data = bare({ champions: [], builtIn: {} });
    return;
  }
  const body = got.body;
  const csrf = body.csrf;
  state.data = body;
  state.data.csrf = csrf;
  state.data.champions = body.champions || [];
  $('path').textContent = body.path ? 'Profiles file: ' + body.path : 'No folder for the profiles file is set.';
  showNotice(body);
  $('start-switch').hidden = typeof body.startWithWindows !== 'boolean';
  $('start-with-windows').checked = body.startWithWindows === true;
  if (!mine) {
    state.file = body.file || bare({ profiles: {} });
    state.broken = Boolean(body.fileMistake || body.fileError);
  }
  buildGrid();
  if (body.fileMistake || body.fileError) {
    if (!mine) {
      state.file = bare({ profiles: {} });
      state.base = JSON.stringify(state.file);
    }
    showBroken(body);
    say(mine ? 'The file still has a mistake; your changes stay in this tab.' : '');
  } else if (mine) {
    mergeWith(body);
  } else {
    state.version = body.fileVersion;
    state.file = body.file || bare({ profiles: {} });
    state.base = JSON.stringify(state.file);
    state.broken = false;
    state.conflicts = [];
    state.undo = [];
    renderConflicts();
    $('banner').hidden = true;
    $('keep-running').checked = state.file.keepRunning === true;
    $('keep-running').disabled = false;
    say(again ? 'The file is loaded.' : '', 'done');
    if (state.selected) renderEditor();
    renderBar();
  }
  document.body.dataset.ready = 'true';
}

// --- what a keeping run does ---

const PHASES = bare({
  None: 'not in a lobby', Lobby: 'in a lobby', Matchmaking: 'looking for a game', CheckedIntoTournament: 'in a tournament',
  ReadyCheck: 'at the ready check', ChampSelect: 'in champion select', GameStart: 'the game is starting',
  FailedToLaunch: 'the game failed to start', InProgress: 'in a game', Reconnect: 'reconnecting to a game',
  WaitingForStats: 'after the game', PreEndOfGame: 'after the game', EndOfGame: 'after the game',
  TerminatedInError: 'the game ended in an error',
});

function showLive(b) {
  if (state.gone) return;
  if (!b.keeping) {
    $('live').textContent = '';
    return;
  }
  let line = 'champbinds is keeping running beside the client';
  if (!b.clientFound) {
    line += ': waiting for the League client.';
  } else {
    const phase = b.phase ? (PHASES[b.phase] || 'the client says "' + b.phase + '"') : '';
    line += ': League client found' + (phase ? ', ' + phase : '') + '.';
    if (b.champion && b.ownKeysBack) line += ' After ' + b.champion + ', your own keys are back.';
    else if (b.champion) line += ' ' + b.champion + ': the profile "' + b.profile + '" is in the client.';
  }
  $('live').textContent = line;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The state came with the data; the page asks again at most every 2 s (and is answered at
// once, so that no tab holds a connection), and keeps asking while champbinds does not answer.
async function follow() {
  if (state.data && state.data.live) showLive(state.data.live);
  for (;;) {
    const asked = Date.now();
    const live = await call('GET', '/api/live');
    if (live.status === 200) showLive(live.body);
    await pause(Math.max(0, 2000 - (Date.now() - asked)));
  }
}

window.addEventListener('beforeunload', (e) => {
  if (isDirty()) {
    e.preventDefault();
    e.returnValue = '';
  }
});

buildNamed();
load(false).then(follow);
