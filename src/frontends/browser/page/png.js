// Indexed-colour PNG files in the page, laid out byte for byte as the companion tools write
// them: signature, IHDR, PLTE, pHYs when a resolution is given, the image data in IDAT chunks
// of 8192 bytes, IEND. Rows are unfiltered, packed at the smallest depth that holds the
// palette, and compressed with zlib's default level and strategy, so a picture downloaded from
// the page equals the file `mavrelon-pic png` writes for it.
(function (root) {
  'use strict';

  const IDAT_CHUNK = 8192; // the compressor's output buffer: each full buffer is one chunk

  let crcTable = null;
  function crc32(bytes, start, end, crc) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    for (let i = start; i < end; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return crc >>> 0;
  }

  function depthFor(colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
  }

  // The zlib window: the largest, made smaller for small images as the encoder does.
  function windowBitsFor(dataSize) {
    let bits = 15;
    if (dataSize <= 16384) {
      let half = 1 << (bits - 1);
      while (dataSize + 262 <= half) {
        half >>= 1;
        bits--;
      }
    }
    return bits === 8 ? 9 : bits;
  }

  // image: {width, height, pixels (one palette index per byte, row by row), palette ([r, g, b]
  // entries, 1 to 256), ppmX, ppmY (pixels per metre, 0 for none)}; deflate: pako's.
  function encodeIndexedPng(image, pako) {
    const { width, height, pixels, palette } = image;
    if (!(width > 0 && height > 0)) throw new Error('image size ' + width + ' x ' + height + ' out of range');
    if (palette.length < 1 || palette.length > 256) throw new Error('palette of ' + palette.length + ' colours');
    if (pixels.length !== width * height) throw new Error('pixel buffer does not match the image size');
    const depth = depthFor(palette.length);
    const rowBytes = Math.ceil((width * depth) / 8);
    const raw = new Uint8Array(height * (rowBytes + 1));
    const perByte = 8 / depth;
    for (let y = 0; y < height; y++) {
      const row = y * (rowBytes + 1); // raw[row] is the filter byte: 0, none
      for (let x = 0; x < width; x++) {
        const v = pixels[y * width + x];
        if (v >= palette.length) throw new Error('pixel index ' + v + ' beyond the palette');
        const shift = 8 - depth * ((x % perByte) + 1);
        raw[row + 1 + Math.floor(x / perByte)] |= v << shift;
      }
    }
    const zdata = pako.deflate(raw, { level: 6, windowBits: windowBitsFor(raw.length), memLevel: 8, strategy: 0 });

    const chunks = [];
    const chunk = (type, data) => chunks.push({ type, data });
    const ihdr = new Uint8Array(13);
    const dv = new DataView(ihdr.buffer);
    dv.setUint32(0, width);
    dv.setUint32(4, height);
    ihdr.set([depth, 3, 0, 0, 0], 8); // palette colour, deflate, adaptive filtering, no interlace
    chunk('IHDR', ihdr);
    const plte = new Uint8Array(palette.length * 3);
    palette.forEach((c, i) => plte.set(c, i * 3));
    chunk('PLTE', plte);
    if (image.ppmX && image.ppmY) {
      const phys = new Uint8Array(9);
      const pv = new DataView(phys.buffer);
      pv.setUint32(0, image.ppmX);
      pv.setUint32(4, image.ppmY);
      phys[8] = 1; // metre
      chunk('pHYs', phys);
    }
    for (let at = 0; at < zdata.length; at += IDAT_CHUNK) chunk('IDAT', zdata.subarray(at, Math.min(zdata.length, at + IDAT_CHUNK)));
    chunk('IEND', new Uint8Array(0));

    const total = 8 + chunks.reduce((n, c) => n + 12 + c.data.length, 0);
    const out = new Uint8Array(total);
    out.set([137, 80, 78, 71, 13, 10, 26, 10], 0);
    const ov = new DataView(out.buffer);
    let at = 8;
    for (const c of chunks) {
      ov.setUint32(at, c.data.length);
      for (let i = 0; i < 4; i++) out[at + 4 + i] = c.type.charCodeAt(i);
      out.set(c.data, at + 8);
      ov.setUint32(at + 8 + c.data.length, crc32(out, at + 4, at + 8 + c.data.length, 0xffffffff) ^ 0xffffffff);
      at += 12 + c.data.length;
    }
    return out;
  }

  const api = { encodeIndexedPng };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.MavrelonPng = api;
})(typeof self !== 'undefined' ? self : this);
