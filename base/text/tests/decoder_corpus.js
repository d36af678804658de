// Writes byte strings for each strict decoder and what the pinned text-encoding package's own
// TextDecoder makes of them with {fatal: true}: one line each, "<label> <hex bytes> <hex UTF-8>",
// "!" in place of the text where the decode fails. Deterministic: the same lines on every run.
"use strict";
const path = require("path");
const { TextDecoder } = require(path.join(process.argv[2], "node_modules/text-encoding"));

let seed = 0x9e3779b9;
function random() {
    seed ^= seed << 13;
    seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    seed >>>= 0;
    return seed;
}
const pick = (values) => values[random() % values.length];
const range = (lo, hi) => Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);

// Bytes near every boundary a decoder tests, with ASCII and line breaks between them.
const EDGES = [0x00, 0x0a, 0x0d, 0x2c, 0x22, 0x2f, 0x30, 0x39, 0x3a, 0x3f, 0x40, 0x41, 0x7e, 0x7f, 0x80, 0x81, 0x8d, 0x8f,
    0x90, 0x9f, 0xa0, 0xa1, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf4, 0xf5, 0xf8, 0xfc,
    0xfd, 0xfe, 0xff];

function randomStrings(count, maxLength, bytePool) {
    const out = [];
    for (let i = 0; i < count; ++i) {
        const n = random() % (maxLength + 1);
        out.push(Array.from({ length: n }, () => (random() % 3 ? pick(bytePool) : random() % 256)));
    }
    return out;
}

function doubleByte() {
    const out = [];
    for (let lead = 0x80; lead <= 0xff; ++lead) {
        out.push([lead]);
        out.push([lead, 0x41, 0x42]);
        for (let trail = 0; trail <= 0xff; ++trail)
            out.push([lead, trail]);
    }
    return out;
}

function gb18030FourByte() {
    const out = [];
    const ranges = require(path.join(process.argv[2], "node_modules/text-encoding/lib/encoding-indexes.js"))["encoding-indexes"]["gb18030-ranges"];
    const pointers = [0, 7456, 7457, 7458, 39418, 39419, 39420, 188999, 189000, 189001, 1237575, 1237576, 1237577, 1587599];
    for (const [p] of ranges)
        pointers.push(p - 1, p, p + 1);
    for (let i = 0; i < 2000; ++i)
        pointers.push(random() % 1600000);
    for (const p of pointers) {
        if (p < 0)
            continue;
        const b4 = 0x30 + (p % 10), b3 = 0x81 + (Math.floor(p / 10) % 126);
        const b2 = 0x30 + (Math.floor(p / 1260) % 10), b1 = 0x81 + Math.floor(p / 12600);
        if (b1 > 0xff)
            continue;
        out.push([b1, b2, b3, b4], [b1, b2, b3], [b1, b2], [b1, b2, b3, 0x41], [b1, b2, 0x41, b4], [0x41, b1, b2, b3, b4, 0x0a]);
    }
    return out;
}

function utf8Strings() {
    const out = [];
    for (let b = 0; b <= 0xff; ++b)
        out.push([b], [b, 0x80], [b, 0xbf], [b, 0xc0]);
    const seconds = [0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0];
    for (const lead of [0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5])
        for (const s of seconds)
            for (const t of [0x7f, 0x80, 0xbf, 0xc0])
                out.push([lead, s], [lead, s, t], [lead, s, t, 0x80], [lead, s, t, 0xbf], [lead, s, t, 0x41]);
    out.push([0xef, 0xbb, 0xbf], [0xef, 0xbb, 0xbf, 0x41], [0xef, 0xbb, 0xbf, 0xef, 0xbb, 0xbf], [0xef, 0xbb]);
    return out.concat(randomStrings(10000, 12, EDGES.concat([0x80, 0xbf, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80])));
}

function utf16Strings(bigEndian) {
    const units = [0x0041, 0x000a, 0x00e9, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfeff, 0xfffe, 0xffff, 0x20ac];
    const out = [];
    for (let i = 0; i < 10000; ++i) {
        const n = random() % 6;
        const bytes = [];
        for (let k = 0; k < n; ++k) {
            const u = random() % 4 ? pick(units) : random() % 0x10000;
            bytes.push(...(bigEndian ? [u >> 8, u & 0xff] : [u & 0xff, u >> 8]));
        }
        if (random() % 8 === 0)
            bytes.push(random() % 256);
        out.push(bytes);
    }
    const bom = bigEndian ? [0xfe, 0xff] : [0xff, 0xfe];
    out.push(bom, bom.concat(bom), bom.concat([0x41]), [bom[1], bom[0], 0, 0]);
    return out;
}

function singleByte() {
    const out = [];
    for (let b = 0; b <= 0xff; ++b)
        out.push([b], [0x41, b, 0x0a]);
    return out.concat(randomStrings(10000, 10, EDGES));
}

// Real text, as python3 encodes it.
const SAMPLES = {
    "gb18030": ["cafdbedd2cc3fbb3c6", "8130813081308130", "a2e3", "fe39fe39", "84318730"],
    "shift_jis": ["8366815b835e2c96bc914f", "b1b2b3", "f040"],
    "big5": ["b8eaaec62ca657bad9", "8862", "8864", "88a3", "88a5", "8840"],
    "euc-kr": ["b5a5c0ccc5cd2cc0ccb8a7"],
    "windows-1251": ["c4e0ededfbe52cc8ecff"],
    "windows-1252": ["436166e920802c206e61ef7665", "81", "8d8f909d"],
    "utf-8": ["efbbbf4361666520c3a92c20e282ac2cf09f9880"],
    "utf-16le": ["fffe41000a003dd800de", "3dd8"],
    "utf-16be": ["feff0041d83dde00", "d83d"],
};

const CORPUS = {
    "utf-8": utf8Strings(),
    "utf-16le": utf16Strings(false),
    "utf-16be": utf16Strings(true),
    "gb18030": doubleByte().concat(gb18030FourByte(), randomStrings(3000, 8, EDGES)),
    "big5": doubleByte().concat(randomStrings(3000, 8, EDGES)),
    "shift_jis": doubleByte().concat(randomStrings(3000, 8, EDGES)),
    "euc-kr": doubleByte().concat(randomStrings(3000, 8, EDGES)),
    "windows-1252": singleByte(),
    "windows-1251": singleByte(),
};

const hex = (bytes) => Buffer.from(bytes).toString("hex");
const lines = [];
for (const [label, strings] of Object.entries(CORPUS)) {
    const decoder = new TextDecoder(label, { fatal: true });
    const all = strings.concat(SAMPLES[label].map((h) => Array.from(Buffer.from(h, "hex"))));
    for (const bytes of all) {
        let text;
        try {
            text = hex(Buffer.from(decoder.decode(new Uint8Array(bytes)), "utf8"));
        } catch (e) {
            text = "!";
        }
        lines.push(`${label} ${hex(bytes) || "-"} ${text || "-"}`);
    }
}
process.stdout.write(lines.join("\n") + "\n");
