// The console page: polls the server for live readings ten times a second,
// draws them, and edits the settings through the server's POST requests.
'use strict';

(() => {
  const LIVE_PERIOD_MS = 100;
  const HISTORY_PERIOD_MS = 5000;
  const LEVEL_MIN = -60, LEVEL_MAX = 0;
  const REDUCTION_MAX = 24;
  const HISTORY_MIN = -40, HISTORY_MAX = 0;

  const $ = (id) => document.getElementById(id);
  const shown = Plot.number;
  let token = '';
  let keys = [];
  let lastLive = null;
  let lastChangeSeen = 0;
  let changeState = '';

  function headers() {
    return { 'Content-Type': 'application/json', 'X-Console-Token': token };
  }

  async function getJson(path) {
    const response = await fetch(path, { headers: { 'X-Console-Token': token }, cache: 'no-store' });
    if (!response.ok) throw new Error((await response.json()).error || response.statusText);
    return response.json();
  }

  async function postJson(path, body) {
    const response = await fetch(path, { method: 'POST', headers: headers(), body: JSON.stringify(body || {}) });
    const answer = await response.json();
    if (!response.ok) throw new Error(answer.error || response.statusText);
    return answer;
  }

  function clock(ms) {
    if (!ms) return '\u2013';
    return new Date(ms).toLocaleTimeString([], { hour12: false });
  }

  function streamTime(seconds) {
    const s = Math.floor(seconds);
    const h = Math.floor(s / 3600), m = Math.floor((s % 3600) / 60);
    return (h ? h + ':' + String(m).padStart(2, '0') : String(m)) + ':' + String(s % 60).padStart(2, '0');
  }

  function alarm(id, on, text) {
    const element = $(id);
    element.hidden = !on;
    if (on) element.textContent = text;
  }

  function levelRows(side, channels) {
    const names = channels === 1 ? ['M'] : ['L', 'R'];
    const rows = [];
    names.forEach((name, c) => {
      rows.push({ label: name + ' pk', value: side.peak[c], color: side.peak[c] > -1 ? Plot.COLORS.hot : Plot.COLORS.level });
      rows.push({ label: name + ' rms', value: side.rms[c], color: Plot.COLORS.warm });
    });
    return rows;
  }

  function drawLive(live) {
    const engine = live.engine;
    $('agc-gain').textContent = shown(engine.agcDb, 'dB');
    for (let b = 0; b < 5; ++b) {
      $('comp-' + (b + 1)).textContent = shown(engine.compressorDb[b]);
      $('lim-' + (b + 1)).textContent = engine.limiterDb ? shown(engine.limiterDb[b]) : '\u2013';
    }
    $('final-limiter').textContent = engine.finalLimiterDb === undefined ? '\u2013' : shown(engine.finalLimiterDb);
    const rows = [];
    for (let b = 0; b < 5; ++b) {
      rows.push({ label: 'C' + (b + 1), value: engine.compressorDb[b], color: Plot.COLORS.reduce });
      if (engine.limiterDb) rows.push({ label: 'L' + (b + 1), value: engine.limiterDb[b], color: Plot.COLORS.warm });
    }
    if (engine.finalLimiterDb !== undefined) rows.push({ label: 'final', value: engine.finalLimiterDb, color: Plot.COLORS.hot });
    Plot.bars($('reductions'), rows, { min: 0, max: REDUCTION_MAX, unit: 'dB', ticks: [6, 12, 18] });

    const levels = live.input !== undefined;
    $('levels-panel').hidden = !levels;
    if (levels) {
      const ticks = [-48, -36, -24, -12, -6];
      Plot.bars($('input-levels'), levelRows(live.input, live.channels), { min: LEVEL_MIN, max: LEVEL_MAX, unit: 'dB', ticks });
      Plot.bars($('output-levels'), levelRows(live.output, live.channels), { min: LEVEL_MIN, max: LEVEL_MAX, unit: 'dB', ticks });
      $('in-momentary').textContent = shown(live.input.momentary);
      $('in-short').textContent = shown(live.input.shortTerm);
      $('in-integrated').textContent = shown(live.input.integrated);
      $('out-momentary').textContent = shown(live.output.momentary);
      $('out-short').textContent = shown(live.output.shortTerm);
      $('out-integrated').textContent = shown(live.output.integrated);
      $('out-true-peak').textContent = shown(live.output.truePeak, 'dBTP');
      $('ceiling').textContent = shown(live.alarms.ceiling, 'dBTP');
      $('history-integrated').textContent = shown(live.output.integrated, 'LUFS');
    }
    const alarms = live.alarms || {};
    alarm('alarm-dead-air', alarms.deadAir,
      'Dead air: the input has been silent for ' + (alarms.silentSeconds || 0).toFixed(1) + ' s of stream time');
    alarm('alarm-ceiling', alarms.overCeiling, 'The output went over the ceiling of ' + shown(alarms.ceiling, 'dBTP'));
    alarm('alarm-engine', alarms.engineResets,
      'The engine could not compute its settings: ' + (engine.droppedFrames || 0) + ' frames dropped, ' +
      (engine.bandResets || 0) + ' band restarts');
    alarm('alarm-plugin', alarms.noPlugin,
      'No plug-in has rewritten its status page ' + (live.statusPage || '') + ' in the last few seconds');
    alarm('alarm-lost', false, '');

    const settings = live.settings;
    $('settings-source').textContent = settings.source;
    $('last-refresh').textContent = clock(settings.lastRefresh);
    if (live.lastChange && live.lastChange !== lastChangeSeen) lastChangeSeen = live.lastChange;
    if (lastChangeSeen) {
      const taken = settings.lastRefresh && settings.lastRefresh >= lastChangeSeen;
      changeState = taken ? 'The engine took the last change at ' + clock(settings.lastRefresh) + '.'
                          : 'Written at ' + clock(lastChangeSeen) + '; waiting for the next refresh.';
      $('change-state').textContent = changeState;
      $('change-state').dataset.taken = taken ? 'yes' : 'no';
    }
    const time = live.time !== undefined ? ' \u00b7 stream time ' + streamTime(live.time) : '';
    $('connection').textContent = (live.running ? 'live' : 'stopped') + time;
  }

  async function pollLive() {
    try {
      lastLive = await getJson('/api/live');
      drawLive(lastLive);
    } catch (error) {
      alarm('alarm-lost', true, 'No answer from the console server: ' + error.message);
    }
    setTimeout(pollLive, LIVE_PERIOD_MS);
  }

  async function pollHistory() {
    try {
      const history = await getJson('/api/history');
      $('history-panel').hidden = !history.values;
      if (history.values) {
        // Five minutes wide at first, then as wide as the history, at
        // most the hour it keeps.
        const span = Math.min(3600, Math.max(300, history.values.length));
        Plot.line($('history'), history.values, {
          min: HISTORY_MIN, max: HISTORY_MAX, span, marks: [-30, -23, -16, -9],
          reference: history.integrated,
          caption: 'LUFS, one point a second, the last ' + Math.round(span / 60) + ' minutes',
        });
      }
    } catch (error) { /* the live poll reports a lost server */ }
    setTimeout(pollHistory, HISTORY_PERIOD_MS);
  }

  function message(kind, text) {
    const p = document.createElement('p');
    p.className = kind;
    p.textContent = text;
    $('messages').appendChild(p);
  }

  function clearMessages() {
    $('messages').textContent = '';
    for (const input of document.querySelectorAll('#editor input.refused')) input.classList.remove('refused');
  }

  function rangeText(key) {
    const low = key.low === null ? '' : key.low, high = key.high === null ? '' : key.high;
    if (key.low === null && key.high === null) return 'any value';
    const from = key.range === 'knob' ? 'knob ' : '';
    if (key.high === null) return from + '\u2265 ' + low;
    if (key.low === null) return from + '\u2264 ' + high;
    return from + low + ' to ' + high;
  }

  function buildEditor(settings) {
    keys = settings.keys;
    const form = $('editor');
    form.textContent = '';
    let fieldset = null, group = null;
    for (const key of keys) {
      if (key.group !== group) {
        group = key.group;
        fieldset = document.createElement('fieldset');
        const legend = document.createElement('legend');
        legend.textContent = group;
        fieldset.appendChild(legend);
        form.appendChild(fieldset);
      }
      const row = document.createElement('div');
      row.className = 'key';
      row.title = key.meaning;
      const label = document.createElement('label');
      label.textContent = key.key;
      label.htmlFor = 'key-' + key.key;
      const input = document.createElement('input');
      input.type = 'number';
      input.id = 'key-' + key.key;
      input.dataset.key = key.key;
      input.step = key.integer ? '1' : 'any';
      if (key.low !== null) input.min = key.low;
      if (key.high !== null) input.max = key.high;
      input.value = key.value;
      input.dataset.inForce = key.value;
      input.addEventListener('input', () => input.classList.toggle('changed', input.value !== input.dataset.inForce));
      const unit = document.createElement('span');
      unit.textContent = key.unit;
      const range = document.createElement('span');
      range.className = 'range';
      range.textContent = rangeText(key);
      row.append(label, input, unit, range);
      fieldset.appendChild(row);
    }
  }

  function showSettings(settings) {
    $('settings-note').textContent = settings.note;
    const select = $('preset');
    const chosen = select.value;
    select.textContent = '';
    for (const preset of settings.presets) {
      const option = document.createElement('option');
      option.value = preset.name;
      option.textContent = preset.name + (preset.summary ? ' \u2013 ' + preset.summary : '');
      select.appendChild(option);
    }
    if (chosen) select.value = chosen;
    $('undo').disabled = !settings.canUndo;
    $('recall-a').disabled = !settings.slots[0];
    $('recall-b').disabled = !settings.slots[1];
    $('recall-a').classList.toggle('on', settings.onAir === 'A');
    $('recall-b').classList.toggle('on', settings.onAir === 'B');
    $('on-air').textContent = settings.onAir ? settings.onAir + ' is on air' : '';
    buildEditor(settings);
  }

  async function loadSettings() {
    showSettings(await getJson('/api/settings'));
  }

  function editedValues() {
    const values = {};
    for (const input of document.querySelectorAll('#editor input[data-key]')) {
      values[input.dataset.key] = input.value.trim() === '' ? null : Number(input.value);
    }
    return values;
  }

  function showRefusal(error) {
    message('refused', error.message);
    const key = error.message.split(':')[0];
    const input = document.getElementById('key-' + key);
    if (input) { input.classList.add('refused'); input.focus(); }
  }

  function showWarnings(warnings) {
    if (!warnings.length) message('done', 'vambrix check finds nothing to warn about.');
    for (const warning of warnings) message('warning', 'check: ' + warning);
  }

  async function act(work) {
    clearMessages();
    try {
      await work();
    } catch (error) {
      showRefusal(error);
    }
  }

  function applied(answer) {
    lastChangeSeen = answer.at;
    message('done', 'Applied ' + answer.applied + ' at ' + clock(answer.at) + '; the engine takes it at its next refresh.');
    if (answer.warnings) for (const warning of answer.warnings) message('warning', 'check: ' + warning);
    return loadSettings();
  }

  function recall(slot) {
    return act(async () => applied(await postJson('/api/ab', { action: 'recall', slot })));
  }

  function wire() {
    $('check').addEventListener('click', () => act(async () => {
      showWarnings((await postJson('/api/check', { values: editedValues() })).warnings);
    }));
    $('apply').addEventListener('click', () => act(async () => applied(await postJson('/api/apply', { values: editedValues() }))));
    $('apply-preset').addEventListener('click', () => act(async () =>
      applied(await postJson('/api/preset', { name: $('preset').value }))));
    $('undo').addEventListener('click', () => act(async () => applied(await postJson('/api/undo'))));
    for (const slot of ['A', 'B']) {
      $('store-' + slot.toLowerCase()).addEventListener('click', () => act(async () => {
        await postJson('/api/ab', { action: 'store', slot, values: editedValues() });
        message('done', 'Kept these settings as ' + slot + '.');
        await loadSettings();
      }));
      $('recall-' + slot.toLowerCase()).addEventListener('click', () => recall(slot));
    }
    document.addEventListener('keydown', (event) => {
      if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const slot = event.key.toUpperCase();
      if ((slot === 'A' || slot === 'B') && !$('recall-' + event.key.toLowerCase()).disabled) recall(slot);
    });
  }

  async function start() {
    wire();
    try {
      const session = await getJson('/api/session');
      token = session.token;
      $('mode').textContent = session.mode === 'plug-ins' ? 'console for the plug-ins' : 'stream console';
      await loadSettings();
    } catch (error) {
      alarm('alarm-lost', true, 'The console server refused the page: ' + error.message);
      return;
    }
    pollLive();
    pollHistory();
  }

  start();
})();
