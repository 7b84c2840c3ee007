// Gossipsub RPC frames written and read by hand, for the raw peer of peer.mjs: a well-behaved
// router would never send a forged or unsigned message, and would check what it reads.
// Only the fields the raw peer needs are known here:
//   RPC { repeated SubOpts subscriptions = 1; repeated Message publish = 2; Control control = 3 }
//   SubOpts { bool subscribe = 1; string topic_id = 2 }
//   Message { bytes from = 1; bytes data = 2; bytes seqno = 3; string topic = 4;
//             bytes signature = 5; bytes key = 6 }
//   Control { ...; repeated Graft graft = 3 }   Graft { string topic_id = 1 }

const SIGNING_PREFIX = new TextEncoder().encode('libp2p-pubsub:')

function varint (value) {
  const out = []
  let rest = value
  while (rest >= 0x80) {
    out.push((rest & 0x7f) | 0x80)
    rest = Math.floor(rest / 128)
  }
  out.push(rest)
  return Uint8Array.from(out)
}

function concat (parts) {
  const all = new Uint8Array(parts.reduce((sum, part) => sum + part.byteLength, 0))
  let at = 0
  for (const part of parts) { all.set(part, at); at += part.byteLength }
  return all
}

const bytesField = (number, bytes) => concat([varint((number << 3) | 2), varint(bytes.byteLength), bytes])
const textField = (number, text) => bytesField(number, new TextEncoder().encode(text))
const boolField = (number, value) => Uint8Array.from([number << 3, value ? 1 : 0])

export const frame = (rpc) => concat([varint(rpc.byteLength), rpc])

export function encodeGraft (topic) {
  const subscription = concat([boolField(1, true), textField(2, topic)])
  const control = bytesField(3, textField(1, topic))
  return concat([bytesField(1, subscription), bytesField(3, control)])
}

// One RPC publishing `data`: `signed` as the router would, `forged` with a signature that does
// not match, `unsigned` with neither author, sequence number nor signature.
export async function encodePublish ({ privateKey, peerId, topic, data, seqno, kind }) {
  if (kind === 'unsigned') {
    return bytesField(2, concat([bytesField(2, data), textField(4, topic)]))
  }
  const seqnoBytes = new Uint8Array(8)
  new DataView(seqnoBytes.buffer).setBigUint64(0, seqno)
  const unsigned = concat([
    bytesField(1, peerId.toMultihash().bytes), bytesField(2, data), bytesField(3, seqnoBytes), textField(4, topic)
  ])
  const signature = await privateKey.sign(concat([SIGNING_PREFIX, unsigned]))
  if (kind === 'forged') signature[0] ^= 0xff
  else if (kind !== 'signed') throw new Error(`unknown kind ${kind}`)
  return bytesField(2, concat([unsigned, bytesField(5, signature)]))
}

function * fields (bytes) {
  let at = 0
  const readVarint = () => {
    let value = 0
    let scale = 1
    for (;;) {
      const byte = bytes[at++]
      if (byte === undefined) throw new Error('truncated varint')
      value += (byte & 0x7f) * scale
      if (byte < 0x80) return value
      scale *= 128
    }
  }
  while (at < bytes.byteLength) {
    const key = readVarint()
    const wire = key & 7
    if (wire === 0) {
      yield { number: key >> 3, value: readVarint() }
    } else if (wire === 2) {
      const length = readVarint()
      yield { number: key >> 3, value: bytes.subarray(at, at + length) }
      at += length
    } else {
      throw new Error(`unexpected wire type ${wire}`)
    }
  }
}

// The data of every message an RPC publishes.
export function decodeRpcData (rpc) {
  const all = []
  for (const field of fields(rpc)) {
    if (field.number !== 2) continue
    for (const inner of fields(field.value)) {
      if (inner.number === 2) all.push(inner.value)
    }
  }
  return all
}

// Splits a byte stream into length-prefixed RPCs.
export class FrameReader {
  constructor () { this.pending = new Uint8Array(0) }

  push (bytes) {
    this.pending = concat([this.pending, bytes])
    const rpcs = []
    for (;;) {
      let length = 0
      let scale = 1
      let at = 0
      for (;;) {
        if (at >= this.pending.byteLength) return rpcs
        const byte = this.pending[at++]
        length += (byte & 0x7f) * scale
        if (byte < 0x80) break
        scale *= 128
      }
      if (this.pending.byteLength < at + length) return rpcs
      rpcs.push(this.pending.subarray(at, at + length))
      this.pending = this.pending.subarray(at + length)
    }
  }
}
