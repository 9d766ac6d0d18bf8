// Types of the qsx package.

/** A failure of convert, decode or info. */
export declare class QsxError extends Error {
  /** The reason code the qsx command line gives for the same failure ("not_wave", "no_data", "out_of_memory"). */
  readonly code: string;
  constructor(code: string, message: string);
}

export interface Warning {
  /** "cut_short", "no_sample_rate", "clipped" (convert); "part_frame" (decode). */
  code: string;
  message: string;
}

/** Every setting gives the same bytes. */
export interface ConvertOptions {
  /** Called during the conversion with the share done, 0 to 1 (about every 128 KB of samples). */
  onProgress?: (done: number) => void;
}

export interface ConvertResult {
  /** The QSX file. */
  qsx: Uint8Array;
  /** 16-bit sample values coded, all channels together. */
  samples: number;
  rate: number;
  channels: number;
  warnings: Warning[];
}

/** Converts a WAV file (its whole bytes) into a QSX file. Throws QsxError. */
export declare function convert(wav: Uint8Array | ArrayBuffer, options?: ConvertOptions): ConvertResult;

export interface DecodeOptions {
  /** The channels the sound had (a QSX file does not record them); 1 unless given. */
  channels?: number;
  /** Hertz; 0 or absent takes the header's. */
  rate?: number;
}

export interface DecodeResult {
  /** A 16-bit PCM WAV file. */
  wav: Uint8Array;
  /** Sample values written, all channels together (a trailing part frame is left out, with a warning). */
  samples: number;
  rate: number;
  channels: number;
  warnings: Warning[];
}

/** Decodes a QSX file into a WAV file. Throws QsxError. */
export declare function decode(qsx: Uint8Array | ArrayBuffer, options?: DecodeOptions): DecodeResult;

export interface QsxInfo {
  kind: 'qsx';
  version: number;
  payloadSize: number;
  dataSize: number;
  samples: number;
  rate: number;
  bits: number;
  /** The bytes given end before the payload the header promises. */
  truncated: boolean;
}

export interface WavInfo {
  kind: 'wav';
  formatTag: number;
  channels: number;
  rate: number;
  bits: number;
  dataBytes: number;
  /** Whether convert takes it; when not, problem says why. */
  convertible: boolean;
  problem?: string;
  /** How its samples become 16-bit ones, when they are not already. */
  conversion?: string;
}

/** Describes a QSX or WAV file from its bytes (the header at least). Throws QsxError. */
export declare function info(bytes: Uint8Array | ArrayBuffer): QsxInfo | WavInfo;
