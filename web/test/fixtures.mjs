// Small WAV files built in code for the web tests: the formats that convert, and the
// damaged and foreign files a user may hand over.

// A deterministic sound: two tones and a little noise, full scale -1..1.
function signal(i, ch, rate) {
  let x = 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate + ch) + 0.3 * Math.sin((2 * Math.PI * 1250 * i) / rate);
  const noise = (((i * 1103515245 + 12345 + ch * 7919) >>> 0) % 1000) / 1000 - 0.5;
  return x + 0.05 * noise;
}

// A canonical WAV file. bits 8/16/24/32 PCM, or 32 with float; declaredFrames
// (default frames) is what the data chunk's size claims.
export function wav({ channels = 2, rate = 44100, bits = 16, float = false, frames = 4410, declaredFrames } = {}) {
  const bytesPer = bits / 8;
  const data = frames * channels * bytesPer;
  const declared = (declaredFrames ?? frames) * channels * bytesPer;
  const b = new DataView(new ArrayBuffer(44 + data));
  const tag = (at, s) => [...s].forEach((c, k) => b.setUint8(at + k, c.charCodeAt(0)));
  tag(0, 'RIFF');
  b.setUint32(4, 36 + declared, true);
  tag(8, 'WAVE');
  tag(12, 'fmt ');
  b.setUint32(16, 16, true);
  b.setUint16(20, float ? 3 : 1, true);
  b.setUint16(22, channels, true);
  b.setUint32(24, rate, true);
  b.setUint32(28, rate * channels * bytesPer, true);
  b.setUint16(32, channels * bytesPer, true);
  b.setUint16(34, bits, true);
  tag(36, 'data');
  b.setUint32(40, declared, true);
  let at = 44;
  for (let i = 0; i < frames; i++) {
    for (let ch = 0; ch < channels; ch++) {
      const x = signal(i, ch, rate);
      if (float) b.setFloat32(at, x, true);
      else if (bits === 8) b.setUint8(at, Math.round(x * 127) + 128);
      else if (bits === 16) b.setInt16(at, Math.round(x * 32767), true);
      else if (bits === 24) {
        const v = Math.round(x * 8388607);
        b.setUint8(at, v & 0xFF);
        b.setUint8(at + 1, (v >> 8) & 0xFF);
        b.setInt8(at + 2, v >> 16);
      } else b.setInt32(at, Math.round(x * 2147483647), true);
      at += bytesPer;
    }
  }
  return new Uint8Array(b.buffer);
}

// name -> bytes: every kind of file a run meets, named as a user might.
export function cases() {
  const enc = new TextEncoder();
  const stereo = wav();
  return [
    ['stereo-16.wav', stereo],
    ['mono-8k.wav', wav({ channels: 1, rate: 8000, frames: 8000 })],
    ['eight-bit.wav', wav({ channels: 1, bits: 8, frames: 3000 })],
    ['deep-24.WAV', wav({ bits: 24, frames: 2000 })],
    ['float-32.wav', wav({ float: true, bits: 32, frames: 2000 })],
    ['01. Intro.wav', wav({ channels: 1, rate: 22050, frames: 1500 })],
    ['cut-short.wav', wav({ frames: 1000, declaredFrames: 3000 })],
    ['no-rate.wav', wav({ channels: 1, rate: 0, frames: 500 })],
    ['no-samples.wav', wav({ frames: 0 })],
    ['header-only.wav', stereo.slice(0, 30)],
    ['not-sound.wav', enc.encode('these are not the samples you are looking for\n')],
    ['already.wav', null], // filled by the caller with a QSX file named .wav
  ];
}
