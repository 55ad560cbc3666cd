// The command map covers exactly the commands the application grants the page: the keys of
// the built `Commands` interface against the grant and permission catalogue compiled into
// the shell (src/context/grant.cpp and catalogue.cpp).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import test from 'node:test';
import ts from 'typescript';

const repo = new URL('../../', import.meta.url);
const source = (file) => readFileSync(new URL(file, repo), 'utf8');

// The names in the string array `name` of catalogue.cpp.
function catalogueList(catalogue, name) {
  const match = new RegExp(`constexpr std::string_view ${name}\\[\\] = \\{([^}]*)\\}`).exec(catalogue);
  assert.ok(match, `catalogue.cpp has no list ${name}`);
  return [...match[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

// The full command names the grant allows, expanded through the catalogue's default sets.
function grantedCommands() {
  const catalogue = source('src/context/catalogue.cpp');
  const grant = source('src/context/grant.cpp');
  const permissions = [.../\.permissions\s*=\s*\{([^}]*)\}/.exec(grant)[1].matchAll(/"([^"]*)"/g)].map(
    (m) => m[1],
  );
  assert.ok(permissions.length > 0, 'grant.cpp lists no permissions');

  const granted = new Set();
  const allow = (group, permission) => {
    assert.match(permission, /^allow-/, `${group}: ${permission}`);
    granted.add(`plugin:${group}|${permission.slice('allow-'.length).replaceAll('-', '_')}`);
  };
  const expand = (reference) => {
    if (reference === 'core:default') {
      catalogueList(catalogue, 'core_default').forEach(expand);
      return;
    }
    const [, group, permission] = /^core:([a-z]+):(.+)$/.exec(reference);
    if (permission === 'default') {
      for (const member of catalogueList(catalogue, `${group}_default`)) allow(group, member);
    } else {
      allow(group, permission);
    }
  };
  permissions.forEach(expand);
  return [...granted].sort();
}

// The property names of the built `Commands` interface, read with the TypeScript checker.
function mappedCommands() {
  const file = fileURLToPath(new URL('../dist/commands.d.ts', import.meta.url));
  const program = ts.createProgram([file], { noLib: true, noResolve: true, types: [] });
  const checker = program.getTypeChecker();
  let names = null;
  ts.forEachChild(program.getSourceFile(file), (node) => {
    if (ts.isInterfaceDeclaration(node) && node.name.text === 'Commands') {
      names = checker.getTypeAtLocation(node).getProperties().map((p) => p.name);
    }
  });
  assert.ok(names, 'dist/commands.d.ts declares no Commands interface');
  return names.sort();
}

test('the command map has one entry per granted command, and no other', () => {
  const granted = grantedCommands();
  assert.equal(granted.length, 93);
  assert.deepEqual(mappedCommands(), granted);
});
