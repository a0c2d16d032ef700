#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the expected decodings of @exodus/bytes' TextDecoder (fatal: false, BOM kept) for every
// single byte and lead/trail pair of each encoding, plus sampled longer sequences, to the file named
// by the first argument. Record layout (little-endian): u8 1, u8 name length, name (an encoding
// switch); or u8 2, u16 input length, input, u32 output length, UTF-8 output (one case).
import { writeFileSync } from 'node:fs'
import { TextDecoder } from '@exodus/bytes/encoding.js'

const out = []
let size = 0
function push(buf) {
  out.push(buf)
  size += buf.length
}

let decoder
function encoding(name) {
  decoder = new TextDecoder(name, { fatal: false, ignoreBOM: true })
  const n = Buffer.from(name)
  push(Buffer.from([1, n.length]))
  push(n)
}
function check(bytes) {
  const input = Uint8Array.from(bytes)
  const text = Buffer.from(decoder.decode(input), 'utf8')
  const head = Buffer.alloc(3)
  head[0] = 2
  head.writeUInt16LE(input.length, 1)
  push(head)
  push(input)
  const len = Buffer.alloc(4)
  len.writeUInt32LE(text.length)
  push(len)
  push(text)
}
const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i)
const bytes = range(0, 255)
function singlesAndPairs(prefix = []) {
  for (const a of bytes) check([...prefix, a])
  for (const a of bytes) for (const b of bytes) check([...prefix, a, b])
}

const singleByte = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7',
  'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15',
  'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250', 'windows-1251',
  'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257',
  'windows-1258', 'x-mac-cyrillic', 'x-user-defined',
]
for (const name of singleByte) {
  encoding(name)
  for (const a of bytes) check([a])
  check(bytes)
}

for (const name of ['utf-8', 'utf-16le', 'utf-16be', 'gbk', 'gb18030', 'big5', 'euc-jp', 'shift_jis', 'euc-kr']) {
  encoding(name)
  singlesAndPairs()
}

encoding('utf-8')
for (const a of range(0xc0, 0xff)) {
  for (const b of range(0x70, 0xc5)) for (const c of [0x41, 0x7f, 0x80, 0x9f, 0xa0, 0xbf, 0xc0]) check([a, b, c])
  for (const c of [0x80, 0x90, 0xbf]) for (const d of [0x41, 0x80, 0xbf, 0xc0]) check([a, 0x8f, c, d])
}
for (const name of ['utf-16le', 'utf-16be']) {
  encoding(name)
  const le = name === 'utf-16le'
  const unit = (u) => (le ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff])
  for (const u of [0x41, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xfffd]) {
    for (const v of [0x41, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xfffd]) {
      check([...unit(u), ...unit(v)])
      check([...unit(u), ...unit(v), 0x41])
    }
  }
}

for (const name of ['gb18030', 'gbk']) {
  encoding(name)
  const firsts = [0x81, 0x82, 0x84, 0x85, 0x8f, 0x90, 0x95, 0xe3, 0xe4, 0xfd, 0xfe]
  for (const a of firsts) {
    for (const b of range(0x30, 0x39)) {
      for (const c of range(0x81, 0xfe)) for (const d of range(0x30, 0x39)) check([a, b, c, d])
      for (const c of [0x2f, 0x30, 0x41, 0x80, 0xff]) check([a, b, c, 0x30])
      for (const d of [0x2f, 0x3a, 0x41, 0x81, 0xff]) check([a, b, 0x81, d])
      check([a, b])
      check([a, b, 0x81])
    }
  }
}

encoding('euc-jp')
for (const b of range(0xa0, 0xff)) for (const c of range(0xa0, 0xff)) check([0x8f, b, c])
for (const b of [0x41, 0xa1, 0xdf, 0xe0, 0xfe]) check([0x8e, b, 0x41])

encoding('iso-2022-jp')
const esc = 0x1b
singlesAndPairs()
for (const prefix of [[esc, 0x28, 0x42], [esc, 0x28, 0x4a], [esc, 0x28, 0x49], [esc, 0x24, 0x40], [esc, 0x24, 0x42]]) {
  singlesAndPairs(prefix)
  for (const next of [[esc, 0x28, 0x42], [esc, 0x24, 0x42], [esc], [esc, 0x24], [esc, 0x28, 0x41]]) {
    check([...prefix, ...next])
    check([...prefix, ...next, 0x41])
    check([...prefix, 0x30, ...next, 0x41])
    check([...prefix, 0x30, 0x30, ...next, 0x41])
    check([...prefix, 0x30, ...next])
  }
}
for (const a of [0x24, 0x28]) for (const b of bytes) check([esc, a, b, 0x41])

writeFileSync(process.argv[2], Buffer.concat(out, size))
