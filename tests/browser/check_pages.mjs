// Runs choicefit --html on every example deck, opens each page in headless
// Chromium and checks it: no console errors and no request beyond the file itself,
// every section the run computes present, the figures shown equal to the results
// file, no tick labels overlapping, and a layout that fits an A4 page in print.
// Screenshots of the TravelMode and Box-Cox pages are saved for a person to look at.
//
// usage: node check_pages.mjs CHOICEFIT SOURCE_DIR OUTPUT_DIR
// Exit status: 0 all passed, 1 a check failed, 77 the browser is missing (skipped).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [, , binary, sourceDir, outputDir] = process.argv;
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
// Where the browser must be there (CI), its absence fails instead of skipping.
const skip = process.env.CHOICEFIT_REQUIRE_BROWSER ? 1 : 77;
if (!fs.existsSync(chromiumPath)) {
  console.log(`SKIPPED: no Chromium at ${chromiumPath} (apt-get install chromium; .ci/run installs it)`);
  process.exit(skip);
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('SKIPPED: playwright-core is not installed (npm ci --prefix tests/browser; .ci/run does it)');
  process.exit(skip);
}

// [example folder, deck, screenshot?]; a deck of the restart pair runs after its first half.
const runs = [
  ['travelmode', 'mnl.in', true],
  ['boxcox', 'boxcox.in', true],
  ['travelmode', 'mnl_boxcox_vt.in', false],
  ['travelmode', 'travelmode_pred.in', false],
  ['logit', 'logit.in', false],
  ['free_form', 'free_form.in', false],
  ['standard_dogit', 'standard_dogit.in', false],
  ['generalized_dogit', 'generalized_dogit.in', false],
  ['lin_ipt_logit', 'lin_ipt_logit.in', false],
  ['bt_ipt_logit', 'bt_ipt_logit.in', false],
  ['nested', 'nested.in', false],
  ['prediction', 'prediction.in', false],
  ['choice_column', 'travelmode_wide.in', false],
  ['long_table', 'travelmode_long.in', false],
  ['mixed', 'mixed.in', false],
  ['restart', 'first.in', false],
  ['restart', 'continue.in', false],
];

let failures = 0;
let passed = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`  FAIL ${what}`);
  }
  return ok;
}

// The number a cell shows, and how far it may be from the exact value: half a
// unit in its last shown digit.
function shown(text) {
  const t = text.trim();
  if (t === 'n/a') return { value: NaN, tolerance: 0 };
  if (t === 'inf' || t === '-inf') return { value: t === 'inf' ? Infinity : -Infinity, tolerance: 0 };
  const m = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(t);
  if (!m) return null;
  const decimals = m[3] ? m[3].length : 0;
  const exponent = m[4] ? parseInt(m[4], 10) : 0;
  return { value: parseFloat(t), tolerance: 0.5 * 10 ** (exponent - decimals) * 1.0001 };
}

function same(text, expected, what) {
  const s = shown(text ?? '');
  if (!check(s !== null, `${what}: '${text}' is not a number`)) return;
  if (expected === null || expected === undefined || Number.isNaN(expected)) {
    // The results file writes NaN and the infinities as null.
    check(!Number.isFinite(s.value), `${what}: shows ${text}, the results file has none`);
    return;
  }
  check(Math.abs(s.value - expected) <= s.tolerance + 1e-12 * Math.abs(expected),
        `${what}: shows ${text}, the results file has ${expected}`);
}

function runDeck(example, deck, html) {
  const dir = path.join(outputDir, example);
  const result = spawnSync(binary, ['--html', html], {
    cwd: dir, input: fs.readFileSync(path.join(dir, deck)), maxBuffer: 64 << 20,
  });
  return result;
}

function prepare(example) {
  const dir = path.join(outputDir, example);
  if (fs.existsSync(dir)) return dir;
  fs.mkdirSync(dir, { recursive: true });
  for (const f of fs.readdirSync(path.join(sourceDir, 'examples', example))) {
    fs.copyFileSync(path.join(sourceDir, 'examples', example, f), path.join(dir, f));
  }
  return dir;
}

async function checkPage(page, file, json) {
  const errors = [];
  const foreign = [];
  page.removeAllListeners();
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => { if (!r.url().startsWith('file:') && !r.url().startsWith('data:')) foreign.push(r.url()); });
  await page.setViewportSize({ width: 1150, height: 900 });
  await page.emulateMedia({ media: 'screen' });
  await page.goto('file://' + file);
  check(errors.length === 0, `console errors: ${errors.join(' | ')}`);
  check(foreign.length === 0, `requests beyond the file: ${foreign.join(' ')}`);
  check(await page.locator('script, link[rel=stylesheet], img[src^=http], iframe').count() === 0,
        'an external or script element');

  const ids = await page.$$eval('section', (s) => s.map((e) => e.id));
  const expected = ['summary', 'estimates', 'residuals', 'search'];
  if (json.prediction_success) expected.push('shares');
  if (json.elasticities || json.marginal_rates) expected.push('elasticities');
  if (json.choice_correlations) expected.push('diagnostics');
  for (const id of expected) check(ids.includes(id), `section ${id} missing (has ${ids.join(', ')})`);

  // Summary against the results file.
  const key = async (k) => page.textContent(`#summary [data-key="${k}"]`);
  const fit = json.fit;
  same(await key('at_convergence'), fit.log_likelihood.at_convergence, 'log-likelihood');
  same(await key('constants_only'), fit.log_likelihood.constants_only, 'constants-only log-likelihood');
  same(await key('zero_model'), fit.log_likelihood.zero_model, 'zero-model log-likelihood');
  same(await key('rho_squared_constants'), fit.rho_squared.constants_only, 'rho-squared');
  same(await key('rho_squared_zero'), fit.rho_squared.zero_model, 'rho-squared against the zero model');
  same(await key('aic'), fit.aic, 'AIC');
  same(await key('bic'), fit.bic, 'BIC');
  same(await key('percent_right'), fit.percent_right, 'per cent right');
  same(await key('estimation'), json.sample.estimation, 'estimation observations');
  same(await key('parameters'), json.parameters.length, 'parameter count');
  for (const p of json.run.passes) {
    same(await page.textContent(`#summary tr[data-pass="${p.pass}"] [data-field="lowest_f"]`), p.lowest_f,
         `pass ${p.pass} lowest f`);
    // A pass that ended short of the maximum says so under the table, in the results file's words.
    const warning = await page.$(`#summary [data-pass-warning="${p.pass}"]`);
    check(p.warning === undefined ? warning === null
                                  : warning !== null && (await warning.textContent()) === p.warning,
          `pass ${p.pass} warning`);
  }

  // Every row of every estimates table; the interval against estimate -/+ 1.96 s.e.
  const rows = await page.$$eval('#estimates tr[data-parameter]', (trs) => trs.map((tr) => {
    const o = { index: +tr.dataset.parameter };
    for (const td of tr.querySelectorAll('[data-field]')) o[td.dataset.field] = td.textContent;
    return o;
  }));
  check(new Set(rows.map((r) => r.index)).size === json.parameters.length, 'every parameter in a table');
  for (const r of rows) {
    const p = json.parameters[r.index - 1];
    same(r.estimate, p.estimate, `${p.name} estimate`);
    same(r.std_error, p.std_error, `${p.name} std. error`);
    same(r.t_value, p.t_value, `${p.name} t`);
    if ('robust_std_error' in r) same(r.robust_std_error, p.robust_std_error, `${p.name} robust s.e.`);
    if (p.std_error !== null) {
      same(r.lower_95, p.estimate - 1.959963984540054 * p.std_error, `${p.name} lower 95 %`);
      same(r.upper_95, p.estimate + 1.959963984540054 * p.std_error, `${p.name} upper 95 %`);
    }
  }
  check(await page.locator('#estimates svg.forest').count() > 0, 'forest plots');

  // A nested logit draws its nests as a tree: one box per nest with its coefficient,
  // every alternative once as a leaf, nothing outside the picture.
  if (json.nests) {
    const tree = page.locator('#estimates svg.nests');
    check(await tree.count() === 1, 'the nest tree');
    const nests = await page.$$eval('#estimates svg.nests g[data-nest]', (gs) => gs.map((g) => ({
      number: +g.dataset.nest, coefficient: g.dataset.coefficient, text: g.textContent })));
    check(nests.length === json.nests.nests.length, `${nests.length} nests drawn, ${json.nests.nests.length} in the file`);
    for (const n of nests) {
      const expected = json.nests.nests.find((m) => m.number === n.number);
      if (!check(expected !== undefined, `nest ${n.number} drawn but not in the file`)) continue;
      same(n.coefficient, expected.coefficient, `nest ${n.number} coefficient`);
      check(n.text.includes('\u03bb = '), `nest ${n.number} shows its lambda`);
    }
    const labels = await page.$$eval('#estimates svg.nests text.label', (ts) => ts.map((t) => t.textContent));
    for (const name of json.alternatives) {
      check(labels.filter((l) => l === name).length === 1, `alternative ${name} once in the nest tree`);
    }
    const inside = await page.$eval('#estimates svg.nests', (svg) => {
      const box = svg.getBoundingClientRect();
      return [...svg.querySelectorAll('text, rect')].every((e) => {
        const r = e.getBoundingClientRect();
        return r.left >= box.left - 1 && r.right <= box.right + 1 && r.top >= box.top - 1 && r.bottom <= box.bottom + 1;
      });
    });
    check(inside, 'the nest tree holds all its labels');
  }

  if (json.prediction_success) {
    const t = json.prediction_success;
    const cells = await page.$$eval('#shares tr[data-observed]', (trs) => trs.map((tr) =>
      [...tr.querySelectorAll('[data-field="cell"]')].map((td) => td.textContent)));
    check(cells.length === t.cells.length, 'prediction success rows');
    cells.forEach((row, r) => row.forEach((c, k) => same(c, t.cells[r][k], `success cell ${r + 1},${k + 1}`)));
    const shares = await page.$$eval('#shares [data-field="predicted_share"]', (tds) => tds.map((td) => td.textContent));
    shares.forEach((s, k) => same(s, t.predicted_share[k], `predicted share ${k + 1}`));
    check(await page.locator('#shares svg.shares rect').count() >= 2 * t.cells.length, 'share bars');
  }

  if (json.elasticities) {
    const n = json.alternatives.length;
    for (const kind of ['at_means', 'aggregate']) {
      const table = await page.$$eval(`#elasticities table[data-kind="${kind}"] tr[data-row]`, (trs) =>
        trs.map((tr) => [...tr.querySelectorAll('td.num')].map((td) => td.textContent)));
      check(table.length === json.elasticities.length, `${kind} elasticity rows`);
      table.forEach((row, i) => {
        const e = json.elasticities[i];
        const figures = e.dummy ? e[kind].change : e[kind].elasticity;
        check(row.length === n, `${kind} elasticity row ${i + 1} width`);
        row.forEach((c, k) => same(c, figures[k], `${kind} elasticity ${e.alternative}/${e.variable} on ${k + 1}`));
      });
    }
  }
  if (json.marginal_rates) {
    const rates = await page.$$eval('#elasticities table.rates tbody tr', (trs) =>
      trs.map((tr) => [tr.querySelector('[data-field="at_means"]').textContent,
        tr.querySelector('[data-field="aggregate"]').textContent]));
    check(rates.length === json.marginal_rates.length, 'marginal rate rows');
    rates.forEach(([m, a], i) => {
      same(m, json.marginal_rates[i].at_means, `marginal rate ${i + 1} at the means`);
      same(a, json.marginal_rates[i].aggregate, `marginal rate ${i + 1} aggregate`);
    });
  }
  if (json.choice_correlations) {
    const rho = await page.$$eval('#diagnostics table.choice-correlations [data-field="original"]',
      (tds) => tds.map((td) => td.textContent));
    check(rho.length === json.choice_correlations.length, 'choice correlation rows');
    rho.forEach((c, i) => same(c, json.choice_correlations[i].original, `choice correlation ${i + 1}`));
  }

  // One residual picture per alternative holding every observation in which it is available.
  const counts = await page.$$eval('#residuals figure[data-count]', (fs) => fs.map((f) => +f.dataset.count));
  check(counts.length === json.alternatives.length, 'a residual plot per alternative');
  counts.forEach((c, k) => check(c === json.sample.alternatives[k].available,
    `residual points of ${json.alternatives[k]}: ${c}, available in ${json.sample.alternatives[k].available}`));
  // The search path has every call of both passes.
  const calls = await page.getAttribute('#search figure', 'data-calls');
  check(+calls === json.run.passes.reduce((s, p) => s + p.nfcn, 0), `search calls ${calls}`);

  // Tick and axis labels of a picture do not overlap one another.
  const overlaps = await page.$$eval('svg', (svgs) => {
    const found = [];
    for (const svg of svgs) {
      const boxes = [...svg.querySelectorAll('text')].map((t) => ({ t: t.textContent, b: t.getBoundingClientRect() }));
      for (let i = 0; i < boxes.length; i++) {
        for (let j = i + 1; j < boxes.length; j++) {
          const a = boxes[i].b, b = boxes[j].b;
          if (a.width && b.width && a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 &&
              b.top < a.bottom - 1) found.push(`'${boxes[i].t}' and '${boxes[j].t}'`);
        }
      }
    }
    return found;
  });
  check(overlaps.length === 0, `overlapping labels: ${overlaps.slice(0, 5).join(', ')}`);

  // In print, the page fits the width of A4 inside its margins (210 mm - 2 x 12 mm at 96 px an inch).
  await page.emulateMedia({ media: 'print' });
  await page.setViewportSize({ width: 703, height: 900 });
  const printWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  check(printWidth <= 704, `print layout ${printWidth} px wide, more than A4 allows`);
  await page.emulateMedia({ media: 'screen' });
  await page.setViewportSize({ width: 1150, height: 900 });
}

fs.mkdirSync(outputDir, { recursive: true });
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  for (const [example, deck, screenshot] of runs) {
    const dir = prepare(example);
    const name = `${example}-${path.basename(deck, '.in')}`;
    const html = path.join(dir, `${path.basename(deck, '.in')}.html`);
    console.log(`${name}`);
    const before = failures;
    const run = runDeck(example, deck, html);
    if (!check(run.status === 0, `choicefit exited ${run.status}: ${run.stderr}`)) continue;
    const numvt = /NUMVT\s*=\s*(\d+)/.exec(fs.readFileSync(path.join(dir, deck), 'utf8'))[1];
    const json = JSON.parse(fs.readFileSync(path.join(dir, `Results${numvt}.json`), 'utf8'));
    await checkPage(page, html, json);
    const size = fs.statSync(html).size;
    if (example === 'travelmode') check(size < 200 * 1024, `page of ${size} bytes, over 200 KB`);
    if (screenshot) {
      await page.screenshot({ path: path.join(outputDir, `${name}.png`), fullPage: true });
      await page.pdf({ path: path.join(outputDir, `${name}.pdf`), format: 'A4', printBackground: true });
    }
    if (failures === before) passed++;
    console.log(`  ${failures === before ? 'ok' : 'FAILED'} (${size} bytes)`);
  }

  // A name from the input that looks like markup is shown as text.
  const dir = prepare('logit');
  const hostile = '<script>x.dat';
  fs.copyFileSync(path.join(dir, 'logit.dat'), path.join(dir, hostile));
  fs.writeFileSync(path.join(dir, 'hostile.in'),
    fs.readFileSync(path.join(dir, 'logit.in'), 'utf8').replace(/^logit\.dat\s*$/m, hostile));
  console.log('logit-hostile-name');
  const before = failures;
  const run = runDeck('logit', 'hostile.in', path.join(dir, 'hostile.html'));
  if (check(run.status === 0, `choicefit exited ${run.status}: ${run.stderr}`)) {
    await page.goto('file://' + path.join(dir, 'hostile.html'));
    check(await page.locator('script').count() === 0, 'a name became a script element');
    check((await page.textContent('header')).includes(hostile), 'the name shown as text');
  }
  if (failures === before) passed++;
} finally {
  await browser.close();
}
const total = runs.length + 1;
console.log(`${passed} passed, ${total - passed} failed`);
process.exit(failures === 0 ? 0 : 1);
