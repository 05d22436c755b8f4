// The bench console: the control plane's JSON as panels. Every data call carries the bearer token when
// the module asks for one; the token is kept in sessionStorage, for this tab only.
'use strict';

const TOKEN_KEY = 'zub6.token';
const JOURNAL_KEEP = 500;          // exchanges held by the page (newest)
const JOURNAL_WAIT_MS = 25000;     // each long-poll; within the server's 30 s idle time
const JOURNAL_GAP_MS = 500;        // at least this between two journal requests, so a busy POS is not slowed
const METRICS_EVERY_MS = 2000;
const PANEL_EVERY_MS = 5000;       // state, rules and clock, while their panel is shown
const HEALTH_EVERY_MS = 10000;
const CHART_POINTS = 90;           // 3 minutes of metrics
const FAULT_ACTIONS = ['delay', 'drop', 'silence', 'reply', 'bad-check', 'partial', 'reset', 'slice', 'slow'];

const $ = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let token = sessionStorage.getItem(TOKEN_KEY) || '';
let started = false;

class ApiError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}
class NeedToken extends Error {}

// One call to the control plane: the parsed JSON (or text), an ApiError naming the server's reason, or
// NeedToken after showing the token prompt.
async function api(method, path, body) {
  const headers = {};
  if (token) headers.Authorization = 'Bearer ' + token;
  const init = { method, headers, cache: 'no-store' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  if (response.status === 401) {
    askForToken(token ? 'The module refused this token. Check it and try again.' : '');
    throw new NeedToken();
  }
  const text = await response.text();
  const json = (response.headers.get('Content-Type') || '').startsWith('application/json');
  let data = text;
  if (json && text) data = JSON.parse(text);
  if (!response.ok) {
    const reason = data && typeof data === 'object' && data.error ? data.error : text.slice(0, 200);
    throw new ApiError(response.status, `${response.status}: ${reason}`);
  }
  return data;
}

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function pairs(list, entries) {
  list.replaceChildren();
  for (const [name, value] of entries) list.append(el('dt', { text: name }), el('dd', { text: value }));
}

function say(target, text, failed = false) {
  target.textContent = text;
  target.classList.toggle('failed', failed);
}

// Runs an action from a button or form; its outcome goes to the message element.
async function act(message, action) {
  say(message, 'Working…');
  try {
    say(message, (await action()) || 'Done.');
  } catch (error) {
    if (error instanceof NeedToken) say(message, '');
    else say(message, error instanceof ApiError ? error.message : `Failed: ${error.message}`, true);
  }
}

// ---- token ----

function askForToken(reason) {
  started = false;
  $('app').hidden = true;
  $('token-panel').hidden = false;
  say($('token-message'), reason, Boolean(reason));
  $('token-input').focus();
}

$('token-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  token = $('token-input').value.trim();
  say($('token-message'), 'Checking…');
  try {
    await api('GET', '/health').then(showHealth);
    sessionStorage.setItem(TOKEN_KEY, token);
    $('token-input').value = '';
    start();
  } catch (error) {
    if (!(error instanceof NeedToken)) say($('token-message'), `Failed: ${error.message}`, true);
  }
});

$('forget-token').addEventListener('click', () => {
  sessionStorage.removeItem(TOKEN_KEY);
  token = '';
  askForToken('');
});

// ---- panels ----

const refreshers = {};
let shownPanel = 'journal';

function showPanel(name) {
  shownPanel = name;
  for (const tab of document.querySelectorAll('.tabs button')) {
    const selected = tab.dataset.panel === name;
    tab.setAttribute('aria-selected', String(selected));
    $(tab.dataset.panel).hidden = !selected;
  }
  if (refreshers[name]) refreshers[name]();
  if (name === 'metrics') drawCharts();
}

for (const tab of document.querySelectorAll('.tabs button')) {
  tab.addEventListener('click', () => showPanel(tab.dataset.panel));
}

async function panelLoop() {
  for (;;) {
    await sleep(PANEL_EVERY_MS);
    if (started && refreshers[shownPanel] && !document.hidden) refreshers[shownPanel]();
  }
}

// ---- health ----

function showHealth(health) {
  const link = health.link || {};
  const parts = [
    health.ready ? 'ready' : 'NOT ready (link closed)',
    link.protocol === 'tcp' ? `TCP port ${link.port}` : link.description || link.protocol,
    `clock ${health.clock}${health.clockFrozen ? ' (held)' : ''}`,
    health.moduleType,
    `version ${health.version}`,
  ];
  $('health').textContent = parts.join(' · ');
  $('health').classList.toggle('failed', !health.ready);
}

async function healthLoop() {
  for (;;) {
    await sleep(HEALTH_EVERY_MS);
    if (!started || document.hidden) continue;
    try {
      showHealth(await api('GET', '/health'));
    } catch (error) {
      if (!(error instanceof NeedToken)) $('health').textContent = `Cannot reach the module (${error.message})`;
    }
  }
}

// ---- journal ----

const journal = { since: 0, items: [], loop: 0, read: false };

function replyParts(reply) {
  if (reply === null || reply === undefined) return { mnemonic: '', status: 'none', fields: [] };
  const status = /^\d\d$/.test(reply.slice(5, 7)) ? reply.slice(5, 7) : 'other';
  const rest = status === 'other' ? reply.slice(5) : reply.slice(7);
  return { mnemonic: reply.slice(0, 5), status, fields: rest.split('~').filter((f) => f !== '') };
}

function requestFields(request) {
  return request.slice(5).split('~').filter((f) => f !== '');
}

function fieldList(title, fields) {
  const list = el('ol', { class: 'fields' });
  for (const field of fields) list.append(el('li', { text: field }));
  return el('div', { class: 'field-group' }, el('h4', { text: title }), fields.length ? list : el('p', { text: 'none' }));
}

function journalItem(entry) {
  const reply = replyParts(entry.reply);
  const faulted = entry.fault !== null && entry.fault !== undefined;
  const summary = el('summary');
  summary.append(el('span', { class: 'seq', text: `#${entry.sequence}` }),
    el('span', { class: 'time', text: entry.time.replace('T', ' ').replace('Z', '') }),
    el('span', { class: 'conn', text: `${entry.transport} #${entry.connection.id}` }),
    el('span', { class: 'cmd', text: entry.request.slice(0, 5) }),
    el('span', { class: 'arrow', text: '→' }),
    el('span', { class: 'reply', text: entry.reply === null ? 'no reply' : `${reply.mnemonic} ${reply.status}` }));
  if (faulted) summary.append(el('span', { class: 'badge fault', text: `⚠ FAULT ${entry.fault}` }));
  else if (reply.status !== '00') summary.append(el('span', { class: 'badge status', text: `status ${reply.status}` }));
  summary.append(el('span', { class: 'micros', text: `${entry.micros} µs` }));

  const details = el('details', {}, summary);
  // The fields are built when the entry is first opened: most never are.
  details.addEventListener('toggle', () => {
    if (!details.open || details.childElementCount > 1) return;
    const facts = el('dl', { class: 'pairs' });
    pairs(facts, [
      ['Connection', `${entry.connection.id} (${entry.connection.peer})`],
      ['Mode, tag', entry.mode === undefined || entry.mode === null ? '—' : `${entry.mode}, ${entry.tag ?? '—'}`],
      ['Fault', faulted ? entry.fault : 'none'],
      ['Reply bytes', String(entry.replyBytes)],
      ...(entry.checkSent ? [['Check sent', entry.checkSent]] : []),
    ]);
    details.append(facts,
      el('div', { class: 'exchange' },
        el('div', {}, el('h4', { text: `Request ${entry.request.slice(0, 5)}` }), el('pre', { text: entry.request }),
          fieldList('Request fields', requestFields(entry.request))),
        el('div', {}, el('h4', { text: entry.reply === null ? 'Reply: none sent' : `Reply ${reply.mnemonic}, status ${reply.status}` }),
          el('pre', { text: entry.reply ?? '—' }), fieldList('Reply fields', reply.fields))));
  });
  const item = el('li', { class: faulted ? 'faulted' : reply.status === '00' ? '' : 'not-ok' }, details);
  item.dataset.sequence = entry.sequence;
  return { entry, reply, item };
}

function journalFilter() {
  const form = $('journal-filters').elements;
  return {
    mnemonic: form.mnemonic.value.trim().toUpperCase(),
    status: form.status.value.trim().toLowerCase(),
    connection: form.connection.value.trim(),
    transport: form.transport.value,
    fault: form.fault.value,
  };
}

function passes(filter, { entry, reply }) {
  if (filter.mnemonic && !entry.request.toUpperCase().startsWith(filter.mnemonic)) return false;
  if (filter.status && reply.status !== filter.status) return false;
  if (filter.connection && String(entry.connection.id) !== filter.connection) return false;
  if (filter.transport && entry.transport !== filter.transport) return false;
  if (filter.fault === '*' && !entry.fault) return false;
  if (filter.fault === 'none' && entry.fault) return false;
  if (filter.fault && filter.fault !== '*' && filter.fault !== 'none' && entry.fault !== filter.fault) return false;
  return true;
}

function applyFilter() {
  const filter = journalFilter();
  let shown = 0;
  for (const one of journal.items) {
    one.item.hidden = !passes(filter, one);
    if (!one.item.hidden) shown += 1;
  }
  const faulted = journal.items.filter((one) => one.entry.fault).length;
  $('journal-summary').textContent =
    `${shown} of ${journal.items.length} exchanges shown (${faulted} faulted)` +
    (journal.items.length ? `; newest #${journal.items[0].entry.sequence}` : '') +
    ($('journal-filters').elements.paused.checked ? ' · paused' : '');
}

function addEntries(entries) {
  if (entries.length === 0) return;
  const list = $('journal-list');
  const filter = journalFilter();
  const fragment = document.createDocumentFragment();
  const newestFirst = entries.slice().reverse().map(journalItem);
  for (const one of newestFirst) {
    one.item.hidden = !passes(filter, one);
    fragment.append(one.item);
  }
  list.prepend(fragment);
  journal.items = newestFirst.concat(journal.items);
  for (const old of journal.items.splice(JOURNAL_KEEP)) old.item.remove();
  applyFilter();
}

// Reads the newest exchanges, then waits for each new one (one request at a time, at most one every
// JOURNAL_GAP_MS). A page that fell behind jumps to the newest JOURNAL_KEEP with its next request.
async function journalLoop(generation) {
  while (started && journal.loop === generation) {
    const began = Date.now();
    try {
      const wait = journal.read ? JOURNAL_WAIT_MS : 0;  // the first read answers at once
      const since = journal.since;
      const answer = await api('GET', `/journal?since=${since}&limit=${JOURNAL_KEEP}&wait=${wait}`);
      if (journal.loop !== generation) return;
      journal.read = true;
      if (answer.last - since > JOURNAL_KEEP && answer.entries.length === JOURNAL_KEEP) {
        // Behind a busy POS: the next request (after the usual gap) asks for the newest.
        journal.since = answer.last - JOURNAL_KEEP;
      } else {
        if (!$('journal-filters').elements.paused.checked) addEntries(answer.entries);
        journal.since = answer.entries.length ? answer.entries[answer.entries.length - 1].sequence : answer.last;
      }
      $('status').textContent = '';
    } catch (error) {
      if (error instanceof NeedToken) return;
      $('status').textContent = `Journal: ${error.message}; trying again`;
      await sleep(2000);
    }
    await sleep(Math.max(0, JOURNAL_GAP_MS - (Date.now() - began)));
  }
}

function clearJournalView() {
  for (const one of journal.items) one.item.remove();
  journal.items = [];
  applyFilter();
}

$('journal-filters').addEventListener('input', applyFilter);
$('journal-filters').addEventListener('change', applyFilter);
$('journal-filters').addEventListener('submit', (event) => event.preventDefault());
$('journal-clear-view').addEventListener('click', clearJournalView);

// ---- registers and state ----

function sectionCard(section) {
  const list = el('dl', { class: 'pairs' });
  pairs(list, Object.entries(section.values));
  return el('article', { class: 'card' }, el('h4', { text: section.section }), list);
}

async function refreshState() {
  try {
    const state = await api('GET', '/state');
    pairs($('state-summary'), [
      ['KEK slot', `${state.kekSlot.id || '(empty)'} — ${state.kekSlot.state || 'no state'}`],
      ['Counter', state.counter || '(none)'],
      ['Module type', state.options.moduleType],
      ['Read at', new Date().toLocaleTimeString()],
    ]);
    $('registers').replaceChildren(...state.registers.map(sectionCard));
    if (state.registers.length === 0) $('registers').append(el('p', { text: 'No registers.' }));
    $('identity').replaceChildren(...state.identity.map(sectionCard));
    $('events').replaceChildren(...state.events.map((e) =>
      el('li', {}, el('span', { class: 'time', text: e.time }), el('span', { class: 'badge', text: e.type }),
        el('span', { text: e.message }))));
    if (state.events.length === 0) $('events').append(el('li', { text: 'No events.' }));
  } catch (error) {
    if (!(error instanceof NeedToken)) $('status').textContent = `State: ${error.message}`;
  }
}
refreshers.state = refreshState;
$('state-refresh').addEventListener('click', refreshState);

// ---- fault rules ----

function describeMatch(match) {
  return Object.entries(match || {}).map(([name, value]) =>
    `${name} ${typeof value === 'object' ? JSON.stringify(value) : value}`).join(', ');
}

async function refreshFaults() {
  try {
    const answer = await api('GET', '/faults');
    const list = $('fault-list');
    list.replaceChildren();
    for (const rule of answer.faults) {
      const extra = Object.entries(rule).filter(([name]) =>
        !['id', 'match', 'action', 'when', 'times', 'probability', 'applied'].includes(name));
      const remove = el('button', { type: 'button', text: 'Delete', 'aria-label': `Delete rule ${rule.id}` });
      remove.addEventListener('click', () => act($('rule-message'), async () => {
        await api('DELETE', `/faults/${rule.id}`);
        await refreshFaults();
        return `Rule ${rule.id} deleted.`;
      }));
      list.append(el('li', {},
        el('span', { class: 'rule-text', text:
          `#${rule.id} ${rule.action} ${rule.when} · match ${describeMatch(rule.match) || 'everything'} · ` +
          `times ${rule.times === null ? 'until deleted' : rule.times} · probability ${rule.probability} · ` +
          `applied ${rule.applied}` + extra.map(([n, v]) => ` · ${n} ${v}`).join('') }),
        remove));
    }
    if (answer.faults.length === 0) list.append(el('li', { text: 'No rules: every exchange is served as usual.' }));
    $('faults-summary').textContent =
      `${answer.faults.length} rule(s)` + ('seed' in answer ? ` · seed ${answer.seed ?? 'none'}` : '');
  } catch (error) {
    if (!(error instanceof NeedToken)) say($('rule-message'), error.message, true);
  }
}
refreshers.faults = refreshFaults;
$('faults-refresh').addEventListener('click', refreshFaults);
$('faults-clear').addEventListener('click', () => act($('rule-message'), async () => {
  const answer = await api('DELETE', '/faults');
  await refreshFaults();
  return `${answer.deleted} rule(s) deleted.`;
}));

// The form's value as the field's JSON: numbers as numbers; a blank field is left out (the default).
function fieldValue(input) {
  const text = input.value.trim();
  if (text === '') return undefined;
  if (input.dataset.kind === 'integer' || input.dataset.kind === 'number') {
    const number = Number(text);
    if (!Number.isFinite(number) || (input.dataset.kind === 'integer' && !Number.isInteger(number)))
      throw new Error(`${input.name}: must be a ${input.dataset.kind === 'integer' ? 'whole number' : 'number'}`);
    return number;
  }
  return text;
}

function setPath(object, path, value) {
  const names = path.split('.');
  let at = object;
  for (const name of names.slice(0, -1)) at = at[name] ??= {};
  at[names[names.length - 1]] = value;
}

function ruleFromForm(form) {
  const rule = {};
  for (const input of form.querySelectorAll('input, select')) {
    if (input.type === 'checkbox' || input.closest('[hidden]')) continue;
    const value = input.tagName === 'SELECT' ? input.value || undefined : fieldValue(input);
    if (value !== undefined) setPath(rule, input.name, value);
  }
  if (form.elements.forever.checked) rule.times = null;
  return rule;
}

function showActionFields() {
  const action = $('rule-form').elements.action.value;
  for (const label of $('rule-form').querySelectorAll('[data-for]')) label.hidden = label.dataset.for !== action;
}
$('rule-form').elements.action.addEventListener('change', showActionFields);

$('rule-form').addEventListener('submit', (event) => {
  event.preventDefault();
  act($('rule-message'), async () => {
    const rule = await api('POST', '/faults', ruleFromForm($('rule-form')));
    await refreshFaults();
    return `Rule ${rule.id} added: ${rule.action} ${rule.when}, match ${describeMatch(rule.match)}.`;
  });
});

$('seed-form').addEventListener('submit', (event) => {
  event.preventDefault();
  act($('seed-message'), async () => {
    await api('PUT', '/faults/seed', { seed: fieldValue($('seed-form').elements.seed) });
    await refreshFaults();
    return 'Seed set: draws are reproducible from now on.';
  });
});

$('link-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = $('link-form').elements;
  act($('link-message'), async () => {
    const answer = await api('POST', '/link', { down: fieldValue(form.down), connections: form.connections.value });
    return `Link down until ${answer.downUntil}.`;
  });
});

$('drop-connections').addEventListener('click', () => act($('link-message'), async () => {
  const answer = await api('DELETE', '/connections');
  return `${answer.closed} connection(s) closed.`;
}));

// ---- clock, options, reset ----

function showClock(clock) {
  pairs($('clock-now'), [
    ['Reads', clock.now],
    ['Offset from the machine', `${clock.offsetSeconds} s`],
    ['State', clock.frozen ? 'held' : 'running'],
  ]);
  return `Clock reads ${clock.now}${clock.frozen ? ', held' : ''}.`;
}

async function refreshClockPanel() {
  try {
    showClock(await api('GET', '/clock'));
    showOptions(await api('GET', '/options'));
  } catch (error) {
    if (!(error instanceof NeedToken)) say($('clock-message'), error.message, true);
  }
}
refreshers.clock = refreshClockPanel;

$('clock-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = $('clock-form').elements;
  const body = { now: form.now.value.trim() };
  if (form.frozen.checked) body.frozen = true;
  act($('clock-message'), async () => showClock(await api('PUT', '/clock', body)));
});
$('advance-form').addEventListener('submit', (event) => {
  event.preventDefault();
  act($('clock-message'), async () =>
    showClock(await api('POST', '/clock/advance', { seconds: fieldValue($('advance-form').elements.seconds) })));
});
$('clock-freeze').addEventListener('click', () =>
  act($('clock-message'), async () => showClock(await api('PUT', '/clock', { frozen: true }))));
$('clock-unfreeze').addEventListener('click', () =>
  act($('clock-message'), async () => showClock(await api('PUT', '/clock', { frozen: false }))));
$('clock-machine').addEventListener('click', () =>
  act($('clock-message'), async () => showClock(await api('DELETE', '/clock'))));

const OPTION_CHOICES = {
  moduleType: ['vending', 'manufacturing'],
  keyAgreement: ['deterministic', 'ephemeral'],
};

// The options form, built from what the module answers; a field being edited is not overwritten.
function showOptions(options) {
  const form = $('options-form');
  if (form.contains(document.activeElement)) return;
  form.replaceChildren();
  for (const [name, value] of Object.entries(options)) {
    if (typeof value === 'boolean') {
      const box = el('input', { type: 'checkbox', name });
      box.checked = value;
      form.append(el('label', { class: 'check' }, box, ` ${name}`));
    } else if (OPTION_CHOICES[name]) {
      const select = el('select', { name }, ...OPTION_CHOICES[name].map((choice) => el('option', { text: choice })));
      select.value = value;
      form.append(el('label', {}, `${name} `, select));
    } else {
      form.append(el('label', {}, `${name} `, el('output', { text: String(value) })));
    }
  }
  form.append(el('div', { class: 'row' }, el('button', { type: 'submit', text: 'Save options' })));
}

$('options-form').addEventListener('submit', (event) => {
  event.preventDefault();
  const body = {};
  for (const input of $('options-form').querySelectorAll('input, select'))
    body[input.name] = input.type === 'checkbox' ? input.checked : input.value;
  act($('options-message'), async () => {
    const options = await api('PUT', '/options', body);
    document.activeElement.blur();
    showOptions(options);
    return 'Options stored.';
  });
});

$('reset-ask').addEventListener('click', () => {
  $('reset-confirm').hidden = false;
  $('reset-ask').hidden = true;
  $('reset-no').focus();
});
function closeResetQuestion() {
  $('reset-confirm').hidden = true;
  $('reset-ask').hidden = false;
}
$('reset-no').addEventListener('click', closeResetQuestion);
$('reset-yes').addEventListener('click', () => {
  const keep = [...document.querySelectorAll('#reset-confirm input[name=keep]:checked')].map((box) => box.value);
  closeResetQuestion();
  act($('reset-message'), async () => {
    const answer = await api('POST', keep.length ? `/reset?keep=${keep.join(',')}` : '/reset');
    if (!keep.includes('journal')) clearJournalView();
    await refreshClockPanel();
    if (keep.length && !answer.kept) return 'Reset done; this module kept nothing (it resets every part).';
    return `Reset done${answer.kept && answer.kept.length ? `; kept ${answer.kept.join(', ')}` : ''}.`;
  });
});

// ---- metrics ----

const samples = [];  // {time, rate, replyMs}
let previous = null;

function parseMetrics(text) {
  const totals = { commands: 0, replySum: 0, replyCount: 0, connections: null, counter: null, faults: 0, tokens: 0 };
  for (const line of text.split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const space = line.lastIndexOf(' ');
    const name = line.slice(0, space);
    const value = Number(line.slice(space + 1));
    if (name.startsWith('zub6_commands_total')) totals.commands += value;
    else if (name === 'zub6_reply_seconds_sum') totals.replySum = value;
    else if (name === 'zub6_reply_seconds_count') totals.replyCount = value;
    else if (name === 'zub6_pos_connections') totals.connections = value;
    else if (name === 'zub6_counter') totals.counter = value;
    else if (name.startsWith('zub6_faults_applied_total')) totals.faults += value;
    else if (name.startsWith('zub6_tokens_issued_total')) totals.tokens += value;
  }
  return totals;
}

async function metricsLoop() {
  for (;;) {
    if (started && !document.hidden) {
      try {
        const now = performance.now();
        const totals = parseMetrics(await api('GET', '/metrics'));
        if (previous) {
          const seconds = (now - previous.time) / 1000;
          // Counters that went down were reset: that interval counts from zero.
          const commands = totals.commands >= previous.commands ? totals.commands - previous.commands : totals.commands;
          const replies = totals.replyCount >= previous.replyCount ? totals.replyCount - previous.replyCount : totals.replyCount;
          const replySeconds = totals.replyCount >= previous.replyCount ? totals.replySum - previous.replySum : totals.replySum;
          samples.push({ rate: commands / seconds, replyMs: replies > 0 ? (replySeconds / replies) * 1000 : null });
          samples.splice(0, Math.max(0, samples.length - CHART_POINTS));
        }
        previous = { time: now, ...totals };
        pairs($('metrics-figures'), [
          ['Commands since start', String(totals.commands)],
          ['Tokens issued', String(totals.tokens)],
          ['Faults applied', String(totals.faults)],
          ['POS connections open', totals.connections === null ? '—' : String(totals.connections)],
          ['Counter', totals.counter === null ? '—' : String(totals.counter)],
        ]);
        if (shownPanel === 'metrics') drawCharts();
      } catch (error) {
        if (!(error instanceof NeedToken)) $('status').textContent = `Metrics: ${error.message}`;
      }
    }
    await sleep(METRICS_EVERY_MS);
  }
}

// A line chart with its scale written out, so it reads without colour.
function drawChart(canvas, caption, values, unit, title) {
  const width = canvas.clientWidth || 300;
  const height = canvas.clientHeight || 140;
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const g = canvas.getContext('2d');
  g.scale(ratio, ratio);
  const style = getComputedStyle(canvas);
  g.clearRect(0, 0, width, height);
  g.font = '12px sans-serif';
  g.fillStyle = style.color;
  g.strokeStyle = style.color;
  const peak = Math.max(0, ...values.filter((v) => v !== null));
  const top = peak > 0 ? peak * 1.1 : 1;
  const left = 4, bottom = height - 16, chartTop = 16;
  g.globalAlpha = 0.3;
  g.beginPath();
  g.moveTo(left, bottom + 0.5);
  g.lineTo(width, bottom + 0.5);
  g.stroke();
  g.globalAlpha = 1;
  g.fillText(`max ${peak.toFixed(2)} ${unit}`, left, 12);
  g.fillText(`${CHART_POINTS * METRICS_EVERY_MS / 60000} min ago`, left, height - 2);
  g.fillText('now', width - 28, height - 2);
  g.lineWidth = 2;
  g.beginPath();
  let drawing = false;
  values.forEach((value, i) => {
    if (value === null) {
      drawing = false;
      return;
    }
    const x = left + ((width - left) * (CHART_POINTS - values.length + i)) / (CHART_POINTS - 1);
    const y = bottom - ((bottom - chartTop) * value) / top;
    if (drawing) g.lineTo(x, y);
    else g.moveTo(x, y);
    drawing = true;
  });
  g.stroke();
  const last = values.length ? values[values.length - 1] : null;
  caption.textContent = `${title}: ${last === null ? 'none in the last 2 s' : `${last.toFixed(2)} ${unit} now`}`;
}

function drawCharts() {
  drawChart($('rate-chart'), $('rate-caption'), samples.map((s) => s.rate), 'commands/s', 'Commands per second');
  drawChart($('reply-chart'), $('reply-caption'), samples.map((s) => s.replyMs), 'ms', 'Mean reply time');
}
window.addEventListener('resize', () => { if (shownPanel === 'metrics') drawCharts(); });

// ---- start ----

function start() {
  started = true;
  $('token-panel').hidden = true;
  $('app').hidden = false;
  $('forget-token').hidden = !token;
  journal.loop += 1;
  journalLoop(journal.loop);
  showPanel(shownPanel);
}

async function boot() {
  showActionFields();
  healthLoop();
  metricsLoop();
  panelLoop();
  try {
    showHealth(await api('GET', '/health'));
    start();
  } catch (error) {
    if (!(error instanceof NeedToken)) $('health').textContent = `Cannot reach the module (${error.message})`;
  }
}

boot();
