#!/usr/bin/env node
// Writes the grammars of the highlighter package as data: one C++ source that holds, per language
// id, the grammar's mode tree as JSON text (regexes as source text with their flags, keywords,
// scopes, relevance, contains/variants/starts, "self", subLanguage). Modes used in more than one
// place are written once under "refs" and referred to as {"ref": n}. The few callbacks that
// grammars attach are written by name; an unknown callback stops the export.
//
//   node export.js <node_modules dir> <output .cpp>
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const vm = require('vm');

const [modulesDir, outFile] = process.argv.slice(2);
if (!modulesDir || !outFile) {
  console.error('usage: export.js <node_modules dir> <output .cpp>');
  process.exit(2);
}

const ids = require('./ids.js');

// Grammars attach these callbacks; the engine implements each natively under the same name.
const CALLBACKS = {
  '1d8f21a6': 'saveFirstGroup',          // end-same-as-begin: remember group 1 at the begin
  'c1d95402': 'endMatchesSavedGroup',    // end-same-as-begin: the end's group 1 must equal it
  'a38b321b': 'saveFirstOrSecondGroup',  // heredoc: remember group 1, else group 2
  '716a4e6f': 'onlyAtInputStart',        // shebang lines
  'e3a1fff7': 'afterDigitUnderscoreOrStart', // G-code letters
  '8bef5929': 'jsxOpeningTag',           // a "<Tag" in script code that really opens markup
  'c9668c62': 'wordInSet'                // a word of a known set of symbols
};

function fingerprint(fn) {
  const text = fn.toString().replace(/\/\/[^\n]*/g, '').replace(/\s+/g, '');
  return crypto.createHash('sha256').update(text).digest('hex').slice(0, 8);
}

// The symbol sets that "wordInSet" callbacks read are built with `new Set(list)` while the grammar
// is made; remember every set made then so the callback's words can be written beside it.
const madeSets = [];
const RealSet = global.Set;
function withRecordedSets(make) {
  global.Set = class extends RealSet {
    constructor(items) { super(items); madeSets.push(this); }
  };
  try { return make(); } finally { global.Set = RealSet; }
}

// The engine flattens a list nested in `contains` into it, one level deep, so the export does too.
const flat = (list) => [].concat(...list.map((c) => (Array.isArray(c) ? c : [c])));
function isMode(v) { return v !== null && typeof v === 'object' && !Array.isArray(v) && !(v instanceof RegExp); }
const MODE_LISTS = ['contains', 'variants'];

function exportLanguage(id, lang) {
  // Count how often each mode object is reached, to find the shared ones.
  const uses = new Map();
  const visit = (m) => {
    if (!isMode(m)) return;
    uses.set(m, (uses.get(m) || 0) + 1);
    if (uses.get(m) > 1) return;
    for (const k of MODE_LISTS) if (Array.isArray(m[k])) flat(m[k]).forEach(visit);
    if (isMode(m.starts)) visit(m.starts);
  };
  visit(lang);
  if (uses.get(lang) > 1) throw new Error(`${id}: the top mode is referred to by a child`);
  const refIds = new Map();
  const refs = {};
  for (const [m, n] of uses) if (n > 1) refIds.set(m, refIds.size);

  const value = (v, where) => {
    if (v === undefined || v === null) return null;
    if (v instanceof RegExp) return { re: v.source, flags: v.flags };
    if (typeof v === 'function') {
      const name = CALLBACKS[fingerprint(v)];
      if (!name) throw new Error(`${id}: unknown callback at ${where} (${fingerprint(v)}):\n${v}`);
      const out = { callback: name };
      if (name === 'wordInSet') {
        const set = madeSets.find((s) => s.size > 100);
        if (!set) throw new Error(`${id}: no word set found for ${where}`);
        out.words = [...set];
      }
      return out;
    }
    if (Array.isArray(v)) return v.map((x, i) => value(x, `${where}[${i}]`));
    if (typeof v === 'object') {
      const out = {};
      for (const k of Object.keys(v)) out[k] = value(v[k], `${where}.${k}`);
      return out;
    }
    return v;
  };
  const modeRef = (m, where) => {
    if (m === 'self') return 'self';
    if (!isMode(m)) throw new Error(`${id}: a child at ${where} is not a mode`);
    if (refIds.has(m)) {
      const n = refIds.get(m);
      if (!(n in refs)) { refs[n] = null; refs[n] = modeBody(m, `ref${n}`); }
      return { ref: n };
    }
    return modeBody(m, where);
  };
  const modeBody = (m, where) => {
    const out = {};
    if (Object.isFrozen(m)) out.frozen = true;
    for (const k of Object.keys(m)) {
      const v = m[k];
      if (k === 'exports' || k === 'rawDefinition') continue;
      if (MODE_LISTS.includes(k) && Array.isArray(v)) out[k] = flat(v).map((c, i) => modeRef(c, `${where}.${k}[${i}]`));
      else if (k === 'starts' && isMode(v)) out[k] = modeRef(v, `${where}.starts`);
      else out[k] = value(v, `${where}.${k}`);
    }
    return out;
  };
  const top = modeBody(lang, id);
  top.refs = refs;
  return top;
}

function loadDefinition(id) {
  if (id === 'vue') {
    // This package's CommonJS build never sets module.exports; take its definer from the script.
    const file = path.join(modulesDir, 'highlightjs-vue', 'dist', 'highlightjs-vue.cjs.js');
    return vm.runInThisContext(`(function () {${fs.readFileSync(file, 'utf8')}\nreturn hljsDefineVue; })()`);
  }
  if (id === 'gn') return require('./gn.js');
  return require(path.join(modulesDir, 'highlight.js', 'lib', 'languages', id + '.js'));
}

const hljs = require(path.join(modulesDir, 'highlight.js', 'lib', 'core.js'));
const version = require(path.join(modulesDir, 'highlight.js', 'package.json')).version;
const DELIM = 'grammar';
let body = '';
let names = '';
const cString = (text) => JSON.stringify(text).replace(/\\u([0-9a-fA-F]{4})/g, '\\u$1');
for (const id of ids) {
  madeSets.length = 0;
  const definition = loadDefinition(id);
  const lang = withRecordedSets(() => definition(hljs));
  const json = JSON.stringify(exportLanguage(id, lang));
  if (json.includes(`)${DELIM}"`)) throw new Error(`${id}: the data holds the raw string's delimiter`);
  body += `    {"${id}", [] { return parseGrammar(R"${DELIM}(${json})${DELIM}"); }},\n`;
  if (typeof lang.name === 'string' && lang.name) names += `    {"${id}", ${cString(lang.name)}},\n`;
}

const out = `// Generated by app/core/highlight/grammars/export.js from highlight.js ${version}; do not edit.
#include "core/highlight/grammar.h"
#include "core/highlight/languages.g.h"

#include <map>
#include <string>

namespace tolvek {

const std::map<std::string, GrammarFactory, std::less<>>& highlightLanguages() {
  static const std::map<std::string, GrammarFactory, std::less<>> kHighlightLanguages = {
${body}  };
  return kHighlightLanguages;
}

const std::map<std::string, std::string, std::less<>>& highlightLanguageNames() {
  static const std::map<std::string, std::string, std::less<>> kNames = {
${names}  };
  return kNames;
}

}  // namespace tolvek
`;
fs.mkdirSync(path.dirname(outFile), { recursive: true });
const tmp = outFile + '.tmp';
fs.writeFileSync(tmp, out);
fs.renameSync(tmp, outFile);
console.log(`exported ${ids.length} grammars from highlight.js ${version}`);
