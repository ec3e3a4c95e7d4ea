#!/usr/bin/env node
// Plays one Ogg file in ogv.js inside a headless browser, seeks in it, and
// prints one JSON object describing what the player saw and what each seek
// cost in HTTP range requests. A developer tool: run by hand, not by CTest.
//
//   node check.mjs FILE [--seek T ...] [--play all|SECONDS] [--browser chromium|firefox]
//                       [--timeout SECONDS] [--log]

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const OGV_DIST = path.join(HERE, 'node_modules', 'ogv', 'dist');
const BROWSERS = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium' },
  firefox: { browser: 'firefox', executablePath: '/usr/bin/firefox-esr' },
};
// Files at most this long play to their end unless --play says otherwise;
// longer ones play only their first DEFAULT_PLAY_SECONDS.
const PLAY_WHOLE_UP_TO_SECONDS = 20;
const DEFAULT_PLAY_SECONDS = 5;
// The player counts as idle (a load or a seek has finished reading) once no
// request is open and none has started for this long.
const IDLE_MS = 800;

function usage(message) {
  if (message) process.stderr.write(`check.mjs: ${message}\n`);
  process.stderr.write(
    'usage: node check.mjs FILE [--seek T ...] [--play all|SECONDS] ' +
      '[--browser chromium|firefox] [--timeout SECONDS] [--log]\n');
  process.exit(2);
}

function parseArgs(argv) {
  const options = { file: null, seeks: [], play: null, browser: 'chromium', timeout: 120, log: false };
  const numberAfter = (i, name) => {
    const value = Number(argv[i + 1]);
    if (argv[i + 1] === undefined || !Number.isFinite(value) || value < 0) usage(`${name} needs a number >= 0`);
    return value;
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--seek') {
      options.seeks.push(numberAfter(i, '--seek'));
      i++;
    } else if (arg === '--play') {
      options.play = argv[i + 1] === 'all' ? 'all' : numberAfter(i, '--play');
      i++;
    } else if (arg === '--browser') {
      options.browser = argv[++i];
      if (!BROWSERS[options.browser]) usage(`unknown browser "${options.browser}"`);
    } else if (arg === '--timeout') {
      options.timeout = numberAfter(i, '--timeout');
      i++;
    } else if (arg === '--log') {
      options.log = true;
    } else if (arg === '-h' || arg === '--help') {
      usage();
    } else if (arg.startsWith('-')) {
      usage(`unknown option "${arg}"`);
    } else if (options.file === null) {
      options.file = arg;
    } else {
      usage('only one FILE');
    }
  }
  if (options.file === null) usage('no FILE');
  return options;
}

// ---- the HTTP server: the media file with Range support, ogv.js, the page ----

const CONTENT_TYPES = {
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
  '.html': 'text/html; charset=utf-8',
};

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>ogv.js check</title>
<script src="/ogv/ogv.js"></script></head>
<body><div id="player"></div></body></html>`;

// One record per request of the media file; a seek's cost is the records
// created between its start and the moment the player goes idle again.
class MediaLog {
  constructor() {
    this.requests = [];
    this.open = 0;
    this.lastActivity = Date.now();
  }
  start(range) {
    const record = { range, status: 0, bytes: 0, aborted: false };
    this.requests.push(record);
    this.open++;
    this.lastActivity = Date.now();
    return record;
  }
  finish(record, aborted) {
    record.aborted = aborted;
    this.open--;
    this.lastActivity = Date.now();
  }
  idleFor(ms) {
    return this.open === 0 && Date.now() - this.lastActivity >= ms;
  }
}

// Parses "bytes=a-b", "bytes=a-" and "bytes=-n"; null when absent or not a
// single satisfiable range (then the whole file is sent, as HTTP allows).
function parseRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(header || '');
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  if (start > end || start >= size) return { unsatisfiable: true };
  return { start, end };
}

function serveMedia(req, res, mediaPath, log, verbose) {
  const size = fs.statSync(mediaPath).size;
  const record = log.start(req.headers.range || null);
  const range = parseRange(req.headers.range, size);
  const common = { 'Accept-Ranges': 'bytes', 'Content-Type': 'video/ogg', 'Cache-Control': 'no-store' };
  let finished = false;
  const done = (aborted) => {
    if (finished) return;
    finished = true;
    log.finish(record, aborted);
    if (verbose) {
      process.stderr.write(`media ${record.range || '(no range)'} -> ${record.status} ` +
        `${record.bytes} bytes${aborted ? ' (aborted)' : ''}\n`);
    }
  };
  res.on('finish', () => done(false));
  res.on('close', () => done(!res.writableFinished));
  if (range && range.unsatisfiable) {
    record.status = 416;
    res.writeHead(416, { ...common, 'Content-Range': `bytes */${size}` });
    res.end();
    return;
  }
  const start = range ? range.start : 0;
  const end = range ? range.end : size - 1;
  record.status = range ? 206 : 200;
  const headers = { ...common, 'Content-Length': String(end - start + 1) };
  if (range) headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
  res.writeHead(record.status, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  const stream = fs.createReadStream(mediaPath, { start, end });
  stream.on('data', (chunk) => { record.bytes += chunk.length; });
  res.on('close', () => stream.destroy());
  stream.pipe(res);
}

function serveStatic(res, filePath) {
  fs.readFile(filePath, (error, data) => {
    if (error) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(filePath)] || 'application/octet-stream' });
    res.end(data);
  });
}

function startServer(mediaPath, log, verbose) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': CONTENT_TYPES['.html'] });
      res.end(PAGE);
    } else if (url.pathname === '/favicon.ico') {
      res.writeHead(204);
      res.end();
    } else if (url.pathname === '/media.ogv') {
      serveMedia(req, res, mediaPath, log, verbose);
    } else if (url.pathname.startsWith('/ogv/')) {
      // Only plain names of files in ogv's dist directory: no path can leave it.
      const name = url.pathname.slice('/ogv/'.length);
      if (!/^[A-Za-z0-9._-]+$/.test(name) || name.startsWith('.')) {
        res.writeHead(404);
        res.end();
        return;
      }
      serveStatic(res, path.join(OGV_DIST, name));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// ---- the page side: runs inside the browser ----

function setUpPlayer() {
  window.OGVLoader.base = '/ogv';
  const state = { errors: [], events: {}, frames: 0, ended: false, seeked: 0, metadata: false, abortedReads: 0 };
  const player = new window.OGVPlayer({ debug: false });
  window.__check = { player, state };
  const count = (name) => { state.events[name] = (state.events[name] || 0) + 1; };
  for (const name of ['loadedmetadata', 'loadeddata', 'play', 'playing', 'pause', 'seeking', 'seeked', 'ended', 'durationchange', 'error']) {
    player.addEventListener(name, () => count(name));
  }
  player.addEventListener('loadedmetadata', () => { state.metadata = true; });
  player.addEventListener('ended', () => { state.ended = true; });
  player.addEventListener('seeked', () => { state.seeked++; });
  player.addEventListener('framecallback', () => { state.frames++; });
  player.addEventListener('error', () => {
    const error = player.error;
    state.errors.push(error ? `media error ${error.code}: ${error.message || ''}` : 'media error');
  });
  window.addEventListener('error', (event) => state.errors.push(`page error: ${event.message}`));
  // ogv.js cancels its own range requests while it bisects and leaves the
  // promise of each rejected: counted apart, they are no fault of the file.
  window.addEventListener('unhandledrejection', (event) => {
    if (String(event.reason).includes('AbortError')) state.abortedReads++;
    else state.errors.push(`unhandled rejection: ${event.reason}`);
  });
  document.getElementById('player').appendChild(player);
  player.muted = true;
  player.src = '/media.ogv';
  player.load();
}

function readPlayer() {
  const { player, state } = window.__check;
  const demuxer = player._codec && player._codec.demuxer;
  return {
    metadata: state.metadata,
    videoCodec: (demuxer && demuxer.videoCodec) || null,
    audioCodec: (demuxer && demuxer.audioCodec) || null,
    width: player.videoWidth || 0,
    height: player.videoHeight || 0,
    audioChannels: player.ogvjsAudioChannels || 0,
    audioSampleRate: player.ogvjsAudioSampleRate || 0,
    duration: Number.isFinite(player.duration) ? player.duration : null,
    currentTime: player.currentTime,
    seekableByDemuxer: demuxer ? !!demuxer.seekable : false,
    frames: state.frames,
    framesProcessed: player.getPlaybackStats().framesProcessed,
    // The bytes handed to the audio decoder and the time it spent: show
    // that sound was decoded although the player is muted.
    audioBytes: player.getPlaybackStats().audioBytes,
    audioDecodingSeconds: player.getPlaybackStats().audioDecodingTime / 1000,
    ended: state.ended,
    paused: player.paused,
    seeked: state.seeked,
    events: state.events,
    abortedReads: state.abortedReads,
    errors: state.errors,
  };
}

// ---- the controller ----

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, predicate, deadline) {
  for (;;) {
    if (await predicate()) return true;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function requestsSince(log, mark) {
  const requests = log.requests.slice(mark);
  return {
    requests: requests.length,
    bytes: requests.reduce((sum, r) => sum + r.bytes, 0),
    ranges: requests.map((r) => r.range || '(whole file)'),
  };
}

function playSecondsFor(option, duration) {
  if (option === 'all') return Infinity;
  if (typeof option === 'number') return option;
  if (duration !== null && duration <= PLAY_WHOLE_UP_TO_SECONDS) return Infinity;
  return DEFAULT_PLAY_SECONDS;
}

async function run(options) {
  const mediaPath = path.resolve(options.file);
  const size = fs.statSync(mediaPath).size;
  const log = new MediaLog();
  const server = await startServer(mediaPath, log, options.log);
  const port = server.address().port;
  const launch = BROWSERS[options.browser];
  const browser = await puppeteer.launch({
    ...launch,
    headless: true,
    args: launch.browser === 'chrome'
      ? ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio']
      : [],
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
  });
  const result = {
    file: mediaPath,
    size,
    browser: `${options.browser} ${await browser.version()}`,
    ogv: JSON.parse(fs.readFileSync(path.join(OGV_DIST, '..', 'package.json'), 'utf8')).version,
    loaded: false,
  };
  const consoleErrors = [];
  const deadline = Date.now() + options.timeout * 1000;
  try {
    const page = await browser.newPage();
    page.on('console', (message) => {
      // The page already counts ogv.js's cancelled reads (see setUpPlayer).
      if (message.type() === 'error' && !message.text().includes('AbortError')) consoleErrors.push(message.text());
    });
    page.on('pageerror', (error) => {
      if (!String(error).includes('AbortError')) consoleErrors.push(String(error));
    });
    await page.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    const loadMark = log.requests.length;
    await page.evaluate(setUpPlayer);
    const stateNow = () => page.evaluate(readPlayer);
    await waitFor('metadata', async () => {
      const s = await stateNow();
      return s.metadata || s.errors.length > 0;
    }, deadline);
    let state = await stateNow();
    result.loaded = state.metadata && state.errors.length === 0;
    result.videoCodec = state.videoCodec;
    result.audioCodec = state.audioCodec;
    result.width = state.width;
    result.height = state.height;
    result.audioChannels = state.audioChannels;
    result.audioSampleRate = state.audioSampleRate;
    result.duration = state.duration;
    result.seekable = state.seekableByDemuxer;
    await waitFor('the load to go idle', async () => log.idleFor(IDLE_MS), deadline);
    result.load = requestsSince(log, loadMark);

    if (result.loaded) {
      const limit = playSecondsFor(options.play, result.duration);
      const playMark = log.requests.length;
      const started = Date.now();
      await page.evaluate(() => window.__check.player.play());
      await waitFor('playback', async () => {
        const s = await stateNow();
        return s.ended || s.errors.length > 0 || s.currentTime >= limit;
      }, deadline);
      await page.evaluate(() => window.__check.player.pause());
      state = await stateNow();
      result.play = {
        limit: limit === Infinity ? 'end' : limit,
        ended: state.ended,
        currentTime: state.currentTime,
        frames: state.frames,
        framesProcessed: state.framesProcessed,
        audioBytes: state.audioBytes,
        audioDecodingSeconds: state.audioDecodingSeconds,
        wallSeconds: (Date.now() - started) / 1000,
        ...requestsSince(log, playMark),
      };
      delete result.play.ranges;

      result.seeks = [];
      for (const target of options.seeks) {
        await waitFor('idle before a seek', async () => log.idleFor(IDLE_MS), deadline);
        const before = await stateNow();
        const mark = log.requests.length;
        await page.evaluate((t) => { window.__check.player.currentTime = t; }, target);
        let timedOut = false;
        try {
          await waitFor(`the seek to ${target}`, async () => {
            const s = await stateNow();
            return s.seeked > before.seeked || s.errors.length > before.errors.length;
          }, Math.min(deadline, Date.now() + 30000));
          await waitFor('idle after a seek', async () => log.idleFor(IDLE_MS), deadline);
        } catch (error) {
          timedOut = true;
        }
        const after = await stateNow();
        result.seeks.push({
          target,
          landed: after.currentTime,
          ...(timedOut ? { timedOut } : {}),
          ...requestsSince(log, mark),
        });
      }
    }
    state = await stateNow();
    result.events = state.events;
    result.abortedReads = state.abortedReads;
    result.errors = [...state.errors, ...consoleErrors];
  } catch (error) {
    result.errors = [...(result.errors || []), String(error && error.message ? error.message : error), ...consoleErrors];
  } finally {
    result.mediaRequests = log.requests.length;
    await browser.close();
    server.close();
  }
  return result;
}

const options = parseArgs(process.argv.slice(2));
if (!fs.existsSync(options.file)) usage(`no such file: ${options.file}`);
const result = await run(options);
process.stdout.write(`${JSON.stringify(result, null, 2)}\n`);
process.exit(result.loaded && result.errors.length === 0 ? 0 : 1);
