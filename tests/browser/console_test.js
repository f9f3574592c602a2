// The stream's console in Debian's chromium, headless: a real `vambrix
// stream` fed a generated WAV stream on its standard input, its console on
// a free loopback port, the page driven by playwright-core.
//   node console_test.js VAMBRIX_PROGRAM
// Every check prints a line; the exit status is 1 when any failed. The
// whole run is bounded in time, and it ends its stream and its browser.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const RATE = 44100;
const QUIET_TOKEN = 'a7c4e1f09b2d3c5e6f708192a3b4c5d6';
const CHANNELS = 2;
const RUN_LIMIT_MS = 90000;
const program = path.resolve(process.argv[2] || '');

// --- the audio: a steady chord, or silence, as 16-bit WAV frames --------

function wavHeader() {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(0xffffffff, 4);  // a stream: no length
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(CHANNELS, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * CHANNELS * 2, 28);
  header.writeUInt16LE(CHANNELS * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(0xffffffff, 40);
  return header;
}

// Frames from `start` on: three tones at -20 dBFS each, or nothing.
function audio(start, frames, silent) {
  const bytes = Buffer.alloc(frames * CHANNELS * 2);
  for (let i = 0; i < frames; ++i) {
    const t = (start + i) / RATE;
    const x = silent ? 0 : 0.1 * (Math.sin(2 * Math.PI * 110 * t) + Math.sin(2 * Math.PI * 1250 * t) +
                                  Math.sin(2 * Math.PI * 6100 * t));
    const sample = Math.round(Math.max(-1, Math.min(1, x)) * 32767);
    bytes.writeInt16LE(sample, 4 * i);
    bytes.writeInt16LE(sample, 4 * i + 2);
  }
  return bytes;
}

// --- the stream ----------------------------------------------------------

// Starts `vambrix stream` with the console on a free port, fed at `speed`
// times real time; silence from stream time `silenceFrom` on (seconds).
// Its output's level is measured per 4096 frames, in output frames.
function startStream(vambrix, dir, args, { speed = 2, silenceFrom = Infinity } = {}) {
  const child = spawn(vambrix, ['stream', '--console', '127.0.0.1:0', ...args],
    { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, HOME: dir } });
  const stream = { child, stderr: '', outputFrames: 0, levels: [], fed: 0, exited: null };
  child.on('exit', (code, signal) => { stream.exited = { code, signal }; });
  child.stderr.on('data', (chunk) => { stream.stderr += chunk; });
  let pending = Buffer.alloc(0), headerLeft = 44, square = 0, counted = 0;
  child.stdout.on('data', (chunk) => {
    if (headerLeft > 0) {
      const skip = Math.min(headerLeft, chunk.length);
      headerLeft -= skip;
      chunk = chunk.subarray(skip);
    }
    pending = Buffer.concat([pending, chunk]);
    const whole = pending.length - (pending.length % 4);
    for (let at = 0; at < whole; at += 4) {
      const x = pending.readInt16LE(at) / 32768;
      square += x * x;
      if (++counted === 4096) {
        stream.levels.push({ at: stream.outputFrames, db: 10 * Math.log10(square / 4096 + 1e-20) });
        stream.outputFrames += counted;
        square = 0;
        counted = 0;
      }
    }
    pending = pending.subarray(whole);
  });
  child.stdin.on('error', () => {});
  child.stdin.write(wavHeader());
  const blockFrames = 2205;  // 50 ms
  const started = Date.now();
  stream.feeder = setInterval(() => {
    const due = ((Date.now() - started) / 1000) * RATE * speed;
    while (stream.fed < due && !child.stdin.destroyed) {
      child.stdin.write(audio(stream.fed, blockFrames, stream.fed / RATE >= silenceFrom));
      stream.fed += blockFrames;
    }
  }, 20);
  stream.address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no console address on standard error: ' + stream.stderr)), 10000);
    const look = () => {
      const found = /console at (http:\/\/\S+)/.exec(stream.stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      } else if (stream.exited) {
        clearTimeout(timer);
        reject(new Error('the stream ended: ' + stream.stderr));
      } else {
        setTimeout(look, 20);
      }
    };
    look();
  });
  return stream;
}

// `vambrix console` for the plug-ins on this machine, on a free port.
function startPluginConsole(vambrix, dir, args) {
  const child = spawn(vambrix, ['console', '--listen', '127.0.0.1:0', ...args],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, HOME: dir } });
  const server = { child, stderr: '', exited: null, feeder: null };
  child.on('exit', (code, signal) => { server.exited = { code, signal }; });
  child.stderr.on('data', (chunk) => { server.stderr += chunk; });
  server.address = waitFor('the console address', () => {
    if (server.exited) throw new Error('vambrix console ended: ' + server.stderr);
    const found = /console at (http:\/\/\S+)/.exec(server.stderr);
    return found && found[1];
  }, 10000, 20);
  return server;
}

// SIGTERM; resolves with its exit once it has ended.
function stopStream(stream) {
  if (stream.feeder) clearInterval(stream.feeder);
  return new Promise((resolve, reject) => {
    if (stream.exited) return resolve(stream.exited);
    const timer = setTimeout(() => {
      stream.child.kill('SIGKILL');
      reject(new Error('the stream did not end within 5 s of SIGTERM'));
    }, 5000);
    stream.child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
    stream.child.kill('SIGTERM');
  });
}

// --- plain HTTP, for what a browser would not send ------------------------

// A body's length is stated unless the request says it is chunked.
function request(address, { method = 'GET', pathname = '/api/live', headers = {}, body } = {}) {
  const url = new URL(pathname, address);
  const length = body !== undefined && !headers['Transfer-Encoding'] ? { 'Content-Length': Buffer.byteLength(body) } : {};
  return new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, path: url.pathname, method,
      headers: { Connection: 'close', ...length, ...headers }, timeout: 5000 }, (res) => {
      let text = '';
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, text, headers: res.headers }));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error('timed out')));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

async function waitFor(what, test, limitMs = 10000, stepMs = 50) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, stepMs));
  }
}

// --- the browser ------------------------------------------------------------

async function openBrowser(dir) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu',
      '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: { ...process.env, HOME: dir },
    timeout: 20000,
  });
  return browser;
}

// Opens the page, noting console errors and every request it makes.
async function openPage(browser, address) {
  const page = await browser.newPage({ viewport: { width: 390, height: 844 } });
  const seen = { errors: [], foreign: [] };
  page.on('console', (message) => { if (message.type() === 'error') seen.errors.push(message.text()); });
  page.on('pageerror', (error) => seen.errors.push(error.message));
  const origin = new URL(address).origin;
  page.on('request', (req) => { if (new URL(req.url()).origin !== origin) seen.foreign.push(req.url()); });
  await page.goto(address, { waitUntil: 'load', timeout: 10000 });
  await page.waitForSelector('#editor input[data-key]', { timeout: 10000 });
  return { page, seen };
}

function number(text) {
  return Number(text.replace('\u2212', '-').replace(/[^0-9.\-]/g, ''));
}

// The status page the stream writes at every refresh: the AGC gain with
// one decimal and each band's reduction in whole decibels (dashes).
function readStatusPage(file) {
  const text = fs.readFileSync(file, 'utf8');
  const agc = /AGC: (-?[0-9.]+) dB/.exec(text);
  const bands = [1, 2, 3, 4, 5].map((b) => (new RegExp('Comp ' + b + ': (-*)<br>').exec(text) || ['', ''])[1].length);
  return agc ? { agc: Number(agc[1]), bands } : null;
}

// What a page shows of the gains against the status page the engine
// wrote: the gains move, so they are compared while the status page stays
// the same across the page's read, until they agree (at most 5 s).
async function agreeWithStatusPage(page, statusPage, agree) {
  let last = '';
  await waitFor('the page to agree with the status page', async () => {
    const before = readStatusPage(statusPage);
    const shown = await page.evaluate(() => ({
      agc: document.getElementById('agc-gain').textContent,
      bands: [1, 2, 3, 4, 5].map((b) => document.getElementById('comp-' + b).textContent),
    }));
    const after = readStatusPage(statusPage);
    const values = { agc: number(shown.agc), bands: shown.bands.map(number) };
    last = JSON.stringify({ shown: values, status: after });
    return before && after && JSON.stringify(before) === JSON.stringify(after) && agree(values, after);
  }, 5000, 150).catch((error) => { throw new Error(error.message + ': ' + last); });
}

// --- the checks -----------------------------------------------------------------

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push({ name, ok: true });
    console.log('ok   ' + name);
  } catch (error) {
    results.push({ name, ok: false });
    console.log('FAIL ' + name + '\n     ' + (error.stack || error).toString().split('\n').slice(0, 4).join('\n     '));
  }
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vambrix-console-'));
  // An installed layout: the program beside a presets folder that adds
  // a preset muting every band, whose effect on the output is plain.
  fs.mkdirSync(path.join(dir, 'bin'));
  fs.mkdirSync(path.join(dir, 'share/vambrix/presets'), { recursive: true });
  const vambrix = path.join(dir, 'bin/vambrix');
  fs.copyFileSync(program, vambrix);
  fs.chmodSync(vambrix, 0o755);
  const mutedText = '# Every band muted.\n' +
    [1, 2, 3, 4, 5].map((b) => 'OutSwitchB' + b + ' = 0\n').join('');
  fs.writeFileSync(path.join(dir, 'share/vambrix/presets/muted.in'), mutedText);
  const settingsFile = path.join(dir, 'settings.in');
  const statusPage = path.join(dir, 'status.html');
  const startText = fs.readFileSync(path.join(__dirname, '../../presets/stream.in'), 'utf8');
  fs.writeFileSync(settingsFile, startText);

  let browser = null, stream = null, userDataDirs = [];
  const limit = setTimeout(() => {
    console.log('FAIL the run took longer than ' + RUN_LIMIT_MS / 1000 + ' s');
    if (stream) stream.child.kill('SIGKILL');
    process.exit(1);
  }, RUN_LIMIT_MS);

  try {
    stream = startStream(vambrix, dir, ['--settings', settingsFile, '--status', statusPage]);
    const address = await stream.address;
    const port = Number(new URL(address).port);
    browser = await openBrowser(dir);
    const { page, seen } = await openPage(browser, address);

    await check('the page loads with no error and asks nothing of any other server', async () => {
      await page.waitForFunction(() => document.getElementById('connection').textContent.startsWith('live'),
        null, { timeout: 10000 });
      assert.deepEqual(seen.errors, []);
      assert.deepEqual(seen.foreign, []);
      assert.match(await page.textContent('#settings-note'), new RegExp(settingsFile.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')));
    });

    await check('with music flowing the meters move and match the engine within a decibel', async () => {
      const readings = [];
      for (let i = 0; i < 5; ++i) {
        readings.push(await page.evaluate(() => ({
          time: document.getElementById('connection').textContent,
          peak: document.getElementById('out-true-peak').textContent,
          short: document.getElementById('out-short').textContent,
        })));
        await page.waitForTimeout(150);
      }
      assert.ok(new Set(readings.map((r) => r.time)).size >= 2, 'the stream time moves: ' + JSON.stringify(readings));
      assert.ok(readings.every((r) => Number.isFinite(number(r.short))), 'short-term loudness shown');
      // Steady material: once the gains have settled, the page and the
      // status page (written by the engine's own refresh) agree.
      await waitFor('settled gains', () => stream.levels.length > 60, 20000);
      assert.ok(readStatusPage(statusPage), 'the stream writes its status page');
      // Dashes are whole decibels, cut toward zero: the page's value lies
      // in [dashes, dashes + 1), give or take what the gains move between
      // the page's poll and the file's refresh.
      await agreeWithStatusPage(page, statusPage, (shown, status) =>
        Math.abs(shown.agc - status.agc) <= 1.0 &&
        shown.bands.every((value, b) => value >= status.bands[b] - 1.0 && value < status.bands[b] + 2.0));
    });

    await check('invalid values are refused with a message naming the key', async () => {
      const session = JSON.parse((await request(address, { pathname: '/api/session' })).text);
      const post = (values) => request(address, { method: 'POST', pathname: '/api/apply',
        headers: { 'Content-Type': 'application/json', 'X-Console-Token': session.token, Origin: address.replace(/\/$/, '') },
        body: JSON.stringify({ values }) });
      const before = fs.readFileSync(settingsFile, 'utf8');
      const cases = [
        [{ b1_threshold: 99 }, /b1_threshold: 99 dB is outside its range/],
        [{ Compressor1Hold: 1.5 }, /Compressor1Hold: a whole number/],
        [{ detectorlookahead3: 5000 }, /detectorlookahead3: .*outside/],
        [{ AGC_detect_time: -1 }, /AGC_detect_time: .*outside/],
        [{ FinalGain: 'loud' }, /FinalGain: not a number/],
        [{ no_such_key: 1 }, /no_such_key: not a settings key/],
      ];
      for (const [values, message] of cases) {
        const answer = await post(values);
        assert.equal(answer.status, 400, JSON.stringify(values));
        assert.match(JSON.parse(answer.text).error, message);
      }
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), before, 'a refused change writes nothing');
      // And in the page: the message names the key, and the field is marked.
      await page.fill('#key-b2_threshold', '40');
      await page.click('#apply');
      await page.waitForSelector('#messages .refused', { timeout: 5000 });
      assert.match(await page.textContent('#messages .refused'), /^b2_threshold: /);
      assert.ok(await page.$eval('#key-b2_threshold', (input) => input.classList.contains('refused')));
      await page.fill('#key-b2_threshold', String(await page.$eval('#key-b2_threshold', (i) => i.dataset.inForce)));
    });

    await check('the page shows what check says before applying', async () => {
      await page.fill('#key-OutSwitchB1', '0');
      for (const b of [2, 3, 4, 5]) await page.fill('#key-OutSwitchB' + b, '0');
      await page.click('#check');
      await page.waitForSelector('#messages .warning', { timeout: 5000 });
      assert.match(await page.textContent('#messages'), /every output switch is 0/);
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), startText, 'checking writes nothing');
      await page.reload();
      await page.waitForSelector('#editor input[data-key]');
    });

    await check('a preset applied changes the output within two refreshes; a reader never sees a partial file', async () => {
      const texts = new Set([startText, mutedText]);
      const partial = [];
      let reading = true;
      const reader = (async () => {
        while (reading) {
          try {
            const text = fs.readFileSync(settingsFile, 'utf8');
            if (!texts.has(text)) partial.push(text.length);
          } catch (error) {
            partial.push('missing: ' + error.code);
          }
          await new Promise((resolve) => setImmediate(resolve));
        }
      })();
      const loudBefore = stream.levels.slice(-5).every((l) => l.db > -40);
      assert.ok(loudBefore, 'the output is loud before');
      await page.selectOption('#preset', 'muted');
      await page.click('#apply-preset');
      await page.waitForSelector('#messages .done', { timeout: 5000 });
      // The file is in place once the page has the answer: the input the
      // stream had taken by then, by its own count, is where the change
      // starts in stream time.
      const appliedAt = Math.round(JSON.parse((await request(address)).text).time * RATE);
      const silent = await waitFor('silence on the output', () =>
        stream.levels.find((l) => l.at > appliedAt && l.db < -80), 15000);
      // Two refreshes of 44101 frames, the engine's delay, a level window
      // of 4096 frames and a block or two in flight.
      const allowed = 2 * 44101 + 2334 + 4096 + 2048;
      assert.ok(silent.at - appliedAt <= allowed, (silent.at - appliedAt) + ' frames after the change');
      await page.waitForFunction(() => document.getElementById('change-state').dataset.taken === 'yes',
        null, { timeout: 5000 });
      // Undo puts the file back, and the output comes back.
      const undoneAt = stream.fed;
      await page.click('#undo');
      await waitFor('sound again', () => stream.levels.find((l) => l.at > undoneAt && l.db > -40), 15000);
      reading = false;
      await reader;
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), startText);
      assert.deepEqual(partial, []);
    });

    await check('A/B switches what is on air at a key press', async () => {
      await page.click('#store-a');
      await page.waitForFunction(() => !document.getElementById('recall-a').disabled, null, { timeout: 5000 });
      await page.fill('#key-FinalGain', '0');
      await page.click('#store-b');
      await page.waitForFunction(() => !document.getElementById('recall-b').disabled, null, { timeout: 5000 });
      await page.click('h1');
      await page.keyboard.press('b');
      await waitFor('B on air', () => /FinalGain = 0\n/.test(fs.readFileSync(settingsFile, 'utf8')), 5000);
      await page.keyboard.press('a');
      await waitFor('A on air', () => /FinalGain = 6\n/.test(fs.readFileSync(settingsFile, 'utf8')) ||
        !/FinalGain = 0\n/.test(fs.readFileSync(settingsFile, 'utf8')), 5000);
      await page.waitForFunction(() => document.getElementById('on-air').textContent === 'A is on air', null, { timeout: 5000 });
    });

    await check('a foreign Host, a missing token and a cross-origin POST are refused', async () => {
      const session = JSON.parse((await request(address, { pathname: '/api/session' })).text);
      const origin = address.replace(/\/$/, '');
      const json = { 'Content-Type': 'application/json' };
      const before = fs.readFileSync(settingsFile, 'utf8');
      const cases = [
        ['foreign Host', { headers: { Host: 'rebound.example:' + port } }, 421],
        ['foreign Host on a change', { method: 'POST', pathname: '/api/undo', headers: { ...json, Host: 'rebound.example:' + port, Origin: 'http://rebound.example:' + port, 'X-Console-Token': session.token } }, 421],
        ['no token', { method: 'POST', pathname: '/api/undo', headers: { ...json, Origin: origin } }, 403],
        ['wrong token', { method: 'POST', pathname: '/api/undo', headers: { ...json, Origin: origin, 'X-Console-Token': 'x' + session.token.slice(1) } }, 403],
        ['cross-origin POST', { method: 'POST', pathname: '/api/undo', headers: { ...json, Origin: 'http://elsewhere.example', 'X-Console-Token': session.token } }, 403],
        ['POST without an origin', { method: 'POST', pathname: '/api/undo', headers: { ...json, 'X-Console-Token': session.token } }, 403],
        ['a change by PUT', { method: 'PUT', pathname: '/api/undo', headers: { ...json, Origin: origin, 'X-Console-Token': session.token } }, 405],
        ['too many headers', { headers: Object.fromEntries([...Array(80).keys()].map((i) => ['X-Filler-' + i, 'x'])) }, 431],
        ['a body of unstated length', { method: 'POST', pathname: '/api/check', headers: { ...json, Origin: origin, 'X-Console-Token': session.token, 'Transfer-Encoding': 'chunked' }, body: '{"values":{}}' }, 411],
        ['a head over 16 KiB', { headers: { 'X-Filler': 'x'.repeat(17000) } }, 431],
        ['a body over 64 KiB', { method: 'POST', pathname: '/api/check', headers: { ...json, Origin: origin, 'X-Console-Token': session.token }, body: '{"values":{}, "x":"' + 'x'.repeat(70000) + '"}' }, 413],
      ];
      for (const [name, options, status] of cases) {
        const answer = await request(address, options);
        assert.equal(answer.status, status, name + ': ' + answer.text);
      }
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), before, 'nothing refused wrote the file');
      // A page elsewhere: its fetch is cross-origin, and the browser itself
      // holds back the answer; the change never reaches the file.
      const other = await browser.newPage();
      await other.goto('data:text/html,<p>elsewhere</p>');
      const outcome = await other.evaluate(async (target) => {
        try {
          const r = await fetch(target + 'api/undo', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
          return 'answered ' + r.status;
        } catch (error) {
          return 'blocked';
        }
      }, address);
      assert.equal(outcome, 'blocked');
      await other.close();
      assert.equal(fs.readFileSync(settingsFile, 'utf8'), before);
    });

    await check('vambrix console shows what the plug-ins\' status page gives and edits their file', async () => {
      // The stream writes the status page as every plug-in does.
      const plugins = startPluginConsole(vambrix, dir, ['--settings', settingsFile, '--status', statusPage]);
      try {
        const pluginAddress = await plugins.address;
        const { page: pluginPage, seen: pluginSeen } = await openPage(browser, pluginAddress);
        await pluginPage.waitForFunction(() => document.getElementById('mode').textContent === 'console for the plug-ins',
          null, { timeout: 5000 });
        await pluginPage.waitForFunction(() => document.getElementById('connection').textContent.startsWith('live'),
          null, { timeout: 5000 });
        assert.ok(await pluginPage.$eval('#levels-panel', (panel) => panel.hidden), 'no levels: the page gives none');
        // Whole decibels and the AGC's one decimal, as the page file has
        // them.
        await agreeWithStatusPage(pluginPage, statusPage, (shown, status) =>
          Math.abs(shown.agc - status.agc) <= 0.05 && shown.bands.every((value, b) => value === status.bands[b]));
        const before = fs.readFileSync(settingsFile, 'utf8');
        await pluginPage.selectOption('#preset', 'muted');
        await pluginPage.click('#apply-preset');
        await waitFor('the preset in the file', () => fs.readFileSync(settingsFile, 'utf8') === mutedText, 5000);
        await pluginPage.click('#undo');
        await waitFor('the file back', () => fs.readFileSync(settingsFile, 'utf8') === before, 5000);
        assert.deepEqual(pluginSeen.errors, []);
        assert.deepEqual(pluginSeen.foreign, []);
        await pluginPage.close();
      } finally {
        const exit = await stopStream(plugins);
        assert.equal(exit.code, 0, plugins.stderr);
        assert.match(plugins.stderr, /stopped by SIGTERM/);
      }
    });

    userDataDirs = browserDirs();
    await browser.close();
    browser = null;
    await check('closing the browser and stopping the stream leave no process and no listening socket', async () => {
      assert.deepEqual(chromiumProcesses(userDataDirs), []);
      assert.ok(await listening(port), 'the console listens while the stream runs');
      const exit = await stopStream(stream);
      assert.equal(exit.code, 0, stream.stderr);
      assert.match(stream.stderr, /stopped by SIGTERM/);
      assert.equal(await listening(port), false);
    });

    // Dead air: a second, short stream whose input falls silent after 1.5 s.
    const quiet = startStream(vambrix, dir, ['--preset', 'default', '--settings', path.join(dir, 'none.in'),
      '--status', path.join(dir, 'quiet.html'), '--dead-air', '1.5', '--console-token', QUIET_TOKEN],
    { speed: 4, silenceFrom: 1.5 });
    fs.writeFileSync(path.join(dir, 'none.in'), '');
    await check('dead air is shown once the set time of silence has passed in the stream', async () => {
      // A token given on the command line is asked for with every
      // request, reads included; the page keeps the one it was opened with.
      const quietAddress = await quiet.address;
      assert.ok(!quiet.stderr.includes(QUIET_TOKEN), 'a chosen token is not printed');
      assert.equal((await request(quietAddress)).status, 403);
      assert.equal((await request(quietAddress, { pathname: '/' })).status, 403);
      assert.equal((await request(quietAddress, { headers: { 'X-Console-Token': QUIET_TOKEN } })).status, 200);
      browser = await openBrowser(dir);
      const { page: quietPage, seen: quietSeen } = await openPage(browser, quietAddress + '?token=' + QUIET_TOKEN);
      await quietPage.waitForSelector('#alarm-dead-air:not([hidden])', { timeout: 15000 });
      // Shown at the page's first poll after the set time: the silence it
      // first reports is at least 1.5 s, and at most what a few polls of
      // a stream fed at four times real time add on a loaded machine.
      const firstShown = number(/silent for ([0-9.]+) s/.exec(await quietPage.textContent('#alarm-dead-air'))[1]);
      assert.ok(firstShown >= 1.5 && firstShown <= 4.0, 'first shown at ' + firstShown + ' s of silence');
      const live = JSON.parse((await request(quietAddress, { headers: { 'X-Console-Token': QUIET_TOKEN } })).text);
      assert.ok(live.alarms.silentSeconds >= 1.5, JSON.stringify(live.alarms));
      assert.ok(live.time >= 3.0, 'stream time ' + live.time);
      assert.match(await quietPage.textContent('#alarm-dead-air'), /silent for [0-9.]+ s of stream time/);
      assert.match(quiet.stderr, /\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ: dead air: the input has been silent .* for 1\.5 s, stream time 0:00:03\.0/);
      assert.deepEqual(quietSeen.errors, []);
    });
    userDataDirs = browserDirs();
    if (browser) await browser.close();
    browser = null;
    const exit = await stopStream(quiet);
    await check('the second stream ends cleanly too', async () => {
      assert.equal(exit.code, 0, quiet.stderr);
      assert.deepEqual(chromiumProcesses(userDataDirs), []);
    });
  } finally {
    clearTimeout(limit);
    if (browser) await browser.close().catch(() => {});
    if (stream && !stream.exited) stream.child.kill('SIGKILL');
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const failed = results.filter((r) => !r.ok).length;
  console.log(failed ? failed + ' of ' + results.length + ' checks failed' : 'all ' + results.length + ' checks passed');
  process.exit(failed ? 1 : 0);
}

// Chromium's processes, by the profile folders playwright made for them.
function browserDirs() {
  return chromiumProcesses(null).map((p) => p.profile).filter((v, i, all) => v && all.indexOf(v) === i);
}

function chromiumProcesses(profiles) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    let cmdline = '';
    try { cmdline = fs.readFileSync('/proc/' + pid + '/cmdline', 'utf8'); } catch (error) { continue; }
    const parts = cmdline.split('\0');
    if (!parts[0] || !parts[0].includes('chromium')) continue;
    const profile = (parts.find((p) => p.startsWith('--user-data-dir=')) || '').slice(16);
    if (!profile.includes('playwright')) continue;
    if (profiles === null ? isOurs(pid) : profiles.includes(profile)) found.push({ pid, profile });
  }
  return found;
}

// A process started under this test (its parents lead here).
function isOurs(pid) {
  for (let p = String(pid), hops = 0; p && p !== '1' && hops < 10; ++hops) {
    if (p === String(process.pid)) return true;
    try {
      p = fs.readFileSync('/proc/' + p + '/stat', 'utf8').split(') ')[1].split(' ')[1];
    } catch (error) {
      return false;
    }
  }
  return false;
}

main().catch((error) => {
  console.log('FAIL ' + (error.stack || error));
  process.exit(1);
});
