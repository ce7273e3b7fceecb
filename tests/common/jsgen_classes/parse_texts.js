// Parses each named text the way `node --check` parses that file, all in one
// node process (a node start costs far more than a parse): a ".mjs" text as
// an ES module, any other as a CommonJS script, in the function that node
// wraps a CommonJS file in. Nothing runs. Prints every text that does not
// parse, with node's message, and exits with 1 then.
//
//   node --experimental-vm-modules --no-warnings parse_texts.js FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const commonJsParameters = ['exports', 'require', 'module', '__filename', '__dirname'];
let failed = 0;
for (const file of process.argv.slice(2)) {
  const text = fs.readFileSync(file, 'utf8');
  try {
    if (path.extname(file) === '.mjs') {
      // Parsing happens in the constructor; the module is never linked nor run.
      new vm.SourceTextModule(text, { identifier: file });
    } else {
      vm.compileFunction(text, commonJsParameters, { filename: file });
    }
  } catch (error) {
    failed += 1;
    console.error(`${file}: ${error.name}: ${error.message}`);
  }
}
process.exit(failed === 0 ? 0 : 1);
