// The report pages in a real browser: Debian's chromium, headless, driven
// by playwright-core (tests/browser). Renders with vambrix, then opens
// each report and the batch page from disk and checks that
//  - each opens with no console error and asks the network for nothing;
//  - every point of every curve, read back from the page's SVG, is the
//    JSON's value for that step (within the page's rounding);
//  - where the ceiling held the true peak, the marks cover exactly the
//    steps where it acted;
//  - the batch page links to every report, and sorts.
// Usage: node report_test.js VAMBRIX (through run_browser_test.sh, which
// skips when the browser or the node packages are missing)
// With VAMBRIX_REPORT_SCREENSHOT=FILE, a screenshot of a report goes there.
"use strict";
const { execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const { chromium } = require("playwright-core");

const [vambrix] = process.argv.slice(2);
const CHROMIUM = "/usr/bin/chromium";

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vambrix-report-browser-"));
function run(...args) {
  execFileSync(vambrix, args, { cwd: folder, stdio: ["ignore", "ignore", "inherit"], timeout: 60000 });
}

// The value a JSON series gives for a line of the page.
function jsonSeries(json, name) {
  const band = /^engine\.band_(\d)_reduction_db$/.exec(name);
  if (band) {
    const b = Number(band[1]) - 1;
    const compressor = json.series.engine.compressor_reduction_db[b];
    const limiter = json.series.engine.limiter_reduction_db[b];
    return compressor.map((v, i) => v + limiter[i]);
  }
  const [group, key] = name.split(".");
  return json.series[group][key];
}

// Every line of a page as drawn: its name, its step and its points, with
// the value axis of its plot.
async function drawnLines(page) {
  return page.$$eval("svg.plot polyline", (lines) =>
    lines.map((line) => {
      const plot = line.ownerSVGElement;
      const box = line.getBoundingClientRect();
      return {
        chart: plot.closest("figure").id,
        series: line.dataset.series,
        step: Number(line.dataset.step),
        low: Number(plot.dataset.low),
        high: Number(plot.dataset.high),
        points: Array.from(line.points, (p) => [p.x, -p.y]),
        width: box.width,
      };
    }));
}

function compareWithJson(lines, json, label) {
  check(lines.length >= 12, `${label}: ${lines.length} curves drawn`);
  for (const line of lines) {
    const values = jsonSeries(json, line.series);
    const what = `${label}: ${line.chart} ${line.series}`;
    check(Array.isArray(values) && values.length > 0, `${what}: no such series in the JSON`);
    if (!Array.isArray(values)) continue;
    // A short file is drawn whole, one point per step.
    check(line.points.length === values.length, `${what}: ${line.points.length} points for ${values.length} steps`);
    check(line.width > 100, `${what}: drawn ${line.width} px wide`);
    let worst = 0;
    for (const [t, drawn] of line.points) {
      const index = Math.round(t / line.step) - 1;
      const value = values[index] === null ? -Infinity : values[index];
      const expected = Math.min(Math.max(value, line.low), line.high);
      worst = Math.max(worst, Math.abs(drawn - expected));
    }
    check(worst <= 0.011, `${what}: a point ${worst.toFixed(3)} off the JSON`);
  }
}

// The ceiling's marks on the true-peak chart against the steps where the
// JSON says it acted.
async function checkCeilingMarks(page, json, label) {
  const marks = await page.$$eval("#true-peak-chart rect.mark-ceiling", (rects) =>
    rects.map((r) => ({ start: Number(r.dataset.start), end: Number(r.dataset.end),
                        amount: Number(r.dataset.amount), width: r.getBoundingClientRect().width })));
  const { step_seconds: step, reduction_db: reduction } = json.series.ceiling;
  const acted = reduction.map((db, i) => [i, db]).filter(([, db]) => db > 0.01);
  check(acted.length > 0, `${label}: the ceiling never acted; the test needs a file it held`);
  check(marks.length > 0, `${label}: no marks where the ceiling acted`);
  for (const [i, db] of acted) {
    const t = (i + 0.5) * step;
    const mark = marks.find((m) => m.start <= t && t <= m.end);
    check(mark !== undefined, `${label}: step ${i} (${db} dB) not marked`);
    if (mark) check(mark.amount >= db - 0.01, `${label}: mark over step ${i} says ${mark.amount} dB, the step ${db}`);
  }
  for (const mark of marks) {
    check(mark.width > 0, `${label}: a mark at ${mark.start} s is not drawn`);
    const inside = acted.filter(([i]) => (i + 0.5) * step >= mark.start && (i + 0.5) * step <= mark.end);
    check(inside.length > 0, `${label}: a mark at ${mark.start} s where the ceiling did not act`);
  }
}

// Opens a file's page; fails on any console error, script error or
// request other than for the file itself.
async function open(browser, file) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
  const url = "file://" + file;
  const label = path.relative(folder, file);
  page.on("console", (message) => {
    if (message.type() === "error") failures.push(`${label}: console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => failures.push(`${label}: script error: ${error.message}`));
  page.on("request", (request) => {
    if (request.url() !== url) failures.push(`${label}: asked for ${request.url()}`);
  });
  await page.goto(url, { waitUntil: "load" });
  return { page, label };
}

async function main() {
  fs.mkdirSync(path.join(folder, "batch"));
  run("generate-demo", "demo.wav");
  fs.copyFileSync(path.join(folder, "demo.wav"), path.join(folder, "second.wav"));
  // Driven into the ceiling by the target: it holds the peaks in places.
  run("process", "-q", "demo.wav", "hot.wav", "--target", "-12", "--report", "--report-json", "hot.json");
  run("process", "-q", "--preset", "speech", "demo.wav", "second.wav", "-o", "batch", "--report");
  run("process", "-q", "--preset", "speech", "demo.wav", "speech.wav", "--report-json", "speech.json",
      "--report-file", "speech.html");

  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run",
           "--disable-component-update", "--disable-sync"],
    timeout: 30000,
  });
  try {
    for (const [pageFile, jsonFile] of [["hot.report.html", "hot.json"], ["speech.html", "speech.json"]]) {
      const json = JSON.parse(fs.readFileSync(path.join(folder, jsonFile), "utf8"));
      const { page, label } = await open(browser, path.join(folder, pageFile));
      compareWithJson(await drawnLines(page), json, label);
      if (pageFile === "hot.report.html") await checkCeilingMarks(page, json, label);
      else check(await page.$("#pauses table") !== null, `${label}: no pauses table for the speech preset`);
      // Zooming changes the time range of every plot at once.
      const before = await page.$$eval("svg.plot", (plots) => plots.map((p) => p.getAttribute("viewBox")));
      const chart = await page.$("#loudness-chart svg.frame");
      const box = await chart.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.wheel(0, -400);
      const after = await page.$$eval("svg.plot", (plots) => plots.map((p) => p.getAttribute("viewBox")));
      check(after.every((v, i) => v !== before[i]), `${label}: zoom left a plot as it was`);
      if (process.env.VAMBRIX_REPORT_SCREENSHOT && pageFile === "hot.report.html") {
        await page.mouse.dblclick(box.x + 10, box.y + 10);
        // Down to the gains; the settings' text below is left out.
        const bottom = await page.$eval("#settings", (s) => s.getBoundingClientRect().top + window.scrollY);
        await page.setViewportSize({ width: 1100, height: Math.ceil(bottom) });
        await page.screenshot({ path: process.env.VAMBRIX_REPORT_SCREENSHOT });
      }
      await page.close();
    }

    for (const name of ["demo", "second"]) {
      const { page } = await open(browser, path.join(folder, "batch", `${name}.report.html`));
      await page.close();
    }
    const { page, label } = await open(browser, path.join(folder, "batch", "index.html"));
    const links = await page.$$eval("table#batch a", (as) => as.map((a) => a.getAttribute("href")));
    check(JSON.stringify(links.slice().sort()) === JSON.stringify(["demo.report.html", "second.report.html"]),
          `${label}: links ${JSON.stringify(links)}`);
    for (const link of links)
      check(fs.existsSync(path.join(folder, "batch", link)), `${label}: ${link} links to nothing`);
    // Sorting by file name, both ways.
    const names = () => page.$$eval("table#batch tbody tr td:first-child", (cells) => cells.map((c) => c.textContent));
    await page.click("table#batch th:first-child");
    const ascending = await names();
    await page.click("table#batch th:first-child");
    const descending = await names();
    check(ascending.join() === ascending.slice().sort().join() && descending.join() === ascending.slice().reverse().join(),
          `${label}: sorting gave ${ascending} then ${descending}`);
    await page.close();
  } finally {
    await browser.close();
  }
}

main()
  .catch((error) => failures.push(`failed: ${error.stack || error}`))
  .finally(() => {
    fs.rmSync(folder, { recursive: true, force: true });
    for (const failure of failures) console.log(failure);
    console.log(failures.length === 0 ? "all report pages passed" : `${failures.length} failures`);
    process.exitCode = failures.length === 0 ? 0 : 1;
  });
