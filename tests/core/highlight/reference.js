#!/usr/bin/env node
// Highlights every sample with the highlighter package itself and writes what it gives, for the
// engine's agreement test: per sample, the text runs with the scopes that enclose them.
//
//   node reference.js <node_modules dir> <grammars dir> <samples dir> <output .json>
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const [modulesDir, grammarsDir, samplesDir, outFile] = process.argv.slice(2);
const ids = require(path.join(grammarsDir, 'ids.js'));
const core = require(path.join(modulesDir, 'highlight.js', 'lib', 'core.js'));

function definition(id) {
  if (id === 'vue') {
    const file = path.join(modulesDir, 'highlightjs-vue', 'dist', 'highlightjs-vue.cjs.js');
    return vm.runInThisContext(`(function () {${fs.readFileSync(file, 'utf8')}\nreturn hljsDefineVue; })()`);
  }
  if (id === 'gn') return require(path.join(grammarsDir, 'gn.js'));
  return require(path.join(modulesDir, 'highlight.js', 'lib', 'languages', id + '.js'));
}

// The embedded languages of a grammar, in the order a depth-first walk first meets them.
function subLanguages(lang) {
  const names = [];
  const seen = new Set();
  const walk = (m) => {
    if (!m || typeof m !== 'object' || seen.has(m)) return;
    seen.add(m);
    const sub = m.subLanguage;
    for (const s of typeof sub === 'string' ? [sub] : Array.isArray(sub) ? sub : []) if (!names.includes(s)) names.push(s);
    for (const c of [].concat(...(m.contains || []).map((x) => (Array.isArray(x) ? x : [x])))) walk(c);
    (m.variants || []).forEach(walk);
    walk(m.starts);
  };
  walk(lang);
  return names;
}

// Registers a language and, depth first, the languages it embeds: the order the engine uses.
function load(hljs, id, loaded) {
  if (loaded.has(id)) return;
  loaded.add(id);
  const def = definition(id);
  hljs.registerLanguage(id, def);
  for (const name of subLanguages(def(core))) {
    const n = name.toLowerCase();
    if (ids.includes(n)) load(hljs, n, loaded);
  }
}

function runs(node, scopes, out) {
  if (typeof node === 'string') {
    const key = scopes.join(' ');
    if (out.length && out[out.length - 1][1] === key) out[out.length - 1][0] += node;
    else if (node !== '') out.push([node, key]);
    return;
  }
  if (!node || !node.children) return;
  const inner = node.scope ? scopes.concat(node.scope) : scopes;
  node.children.forEach((c) => runs(c, inner, out));
}

const result = {};
for (const file of fs.readdirSync(samplesDir).sort()) {
  const id = file.replace(/\.txt$/, '');
  if (!ids.includes(id)) continue;
  const code = fs.readFileSync(path.join(samplesDir, file), 'utf8');
  const hljs = core.newInstance();
  load(hljs, id, new Set());
  const r = hljs.highlight(code, { language: id, ignoreIllegals: true });
  const out = [];
  runs(r._emitter.rootNode, [], out);
  result[id] = out;
}
fs.writeFileSync(outFile, JSON.stringify(result));
console.log(`reference runs for ${Object.keys(result).length} samples`);
