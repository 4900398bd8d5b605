// Which tables of a page `document.querySelectorAll` gives for each selector: prints one JSON
// object, each selector's table numbers (1-based, as the CSV files are numbered), or "invalid"
// when the browser refuses the selector. Run from /work/oracle's folder (for playwright-core):
//   node select.mjs PAGE SELECTOR...
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';

const [page, ...selectors] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || 'chromium' });
const context = await browser.newContext({ javaScriptEnabled: false });
const tab = await context.newPage();
await tab.setContent(readFileSync(page, 'utf8'));
const answer = await tab.evaluate((selectors) => {
  const tables = [...document.getElementsByTagName('table')];
  const result = {};
  for (const selector of selectors) {
    try {
      result[selector] = [...document.querySelectorAll(selector)]
        .filter((element) => element instanceof HTMLTableElement)
        .map((table) => tables.indexOf(table) + 1);
    } catch {
      result[selector] = 'invalid';
    }
  }
  return result;
}, selectors);
console.log(JSON.stringify(answer, null, 1));
await browser.close();
