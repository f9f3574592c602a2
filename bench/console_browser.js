// A browser on the stream's console for stream_bench: Debian's chromium,
// headless, opens the page at the address given and keeps it open (the page
// polls ten times a second, and reloads the server's answers when a new
// stream comes up on the same port) until standard input closes.
//   node bench/console_browser.js http://127.0.0.1:PORT/
'use strict';

const path = require('node:path');
const { chromium } = require(path.join(__dirname, '../tests/browser/node_modules/playwright-core'));

(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [...(process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  const deadline = Date.now() + 30000;
  for (;;) {
    try {
      await page.goto(process.argv[2], { timeout: 2000 });
      await page.waitForSelector('#editor input[data-key]', { timeout: 5000 });
      break;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  process.stdout.write('attached\n');
  process.stdin.resume();
  process.stdin.on('end', async () => {
    await browser.close();
    process.exit(0);
  });
})().catch((error) => {
  process.stderr.write(String(error) + '\n');
  process.exit(1);
});
