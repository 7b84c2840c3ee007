// One js-libp2p node of the p2p benchmarks, set up as our node is: TCP on loopback, Noise, Yamux,
// gossip on "Validators" (strictly signed, message id the first 16 bytes of SHA-256 of the data,
// D 6/4/10, heartbeat every second, flood publish) and request-response on "/vx/17.0" answering
// each request {"req": text} with {"res": text}.
//
// It prints one JSON line with its peer id and address, then answers each stdin line (a JSON
// command) with one JSON line, {"ok": true, ...} or {"ok": false, "error": "..."}:
//   {"cmd":"dial","addr":A}                         connect to A
//   {"cmd":"subscribers"}                           how many peers it knows on the topic
//   {"cmd":"publish","first":F,"count":N,"size":S}  publishes messages F..F+N-1 back to back;
//                                                   answers each one's send time
//   {"cmd":"received","count":N,"timeout_ms":T}     waits until N messages arrived since the last
//                                                   call (or T passed); answers [sequence, time]
//   {"cmd":"requests","addr":A,"count":N,"in_flight":K}
//                                                   N round trips to A, K at a time; answers the
//                                                   elapsed time
// Times are nanoseconds of the monotonic clock, which the benchmark process reads as well.
import { createLibp2p } from 'libp2p'
import { tcp } from '@libp2p/tcp'
import { noise } from '@chainsafe/libp2p-noise'
import { yamux } from '@chainsafe/libp2p-yamux'
import { identify } from '@libp2p/identify'
import { gossipsub } from '@libp2p/gossipsub'
import { multiaddr } from '@multiformats/multiaddr'
import { createHash } from 'node:crypto'
import { createInterface } from 'node:readline'

const TOPIC = 'Validators'
const PROTOCOL = '/vx/17.0'
const REPLY = JSON.stringify({ ok: true, height: 123456, hash: 'ab'.repeat(32) })

const now = () => Number(process.hrtime.bigint())

const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: {
    identify: identify(),
    pubsub: gossipsub({
      globalSignaturePolicy: 'StrictSign',
      msgIdFn: (message) => createHash('sha256').update(message.data).digest().subarray(0, 16),
      D: 6,
      Dlo: 4,
      Dhi: 10,
      heartbeatInterval: 1000,
      floodPublish: true,
      emitSelf: false
    })
  },
  connectionManager: { inboundConnectionThreshold: 10000 }
})

// CBOR: a map of one entry, text key and text value, lengths in their shortest form.
function textHeader (length) {
  if (length < 24) return [0x60 | length]
  if (length < 0x100) return [0x78, length]
  if (length < 0x10000) return [0x79, length >> 8, length & 0xff]
  return [0x7a, (length >>> 24) & 0xff, (length >> 16) & 0xff, (length >> 8) & 0xff, length & 0xff]
}
function encodeEnvelope (key, text) {
  const keyBytes = Buffer.from(key)
  const textBytes = Buffer.from(text)
  return Buffer.concat([Buffer.from([0xa1, ...textHeader(keyBytes.length)]), keyBytes,
    Buffer.from(textHeader(textBytes.length)), textBytes])
}
function decodeEnvelope (key, bytes) {
  const expected = encodeEnvelope(key, '')
  if (bytes.length < expected.length - 1 || bytes[0] !== 0xa1 ||
      !bytes.subarray(1, expected.length - 1).equals(expected.subarray(1, expected.length - 1))) {
    throw new Error('not a ' + key + ' envelope')
  }
  let at = expected.length - 1
  const head = bytes[at++] - 0x60
  let length = head
  if (head === 24) length = bytes[at++]
  else if (head === 25) { length = bytes.readUInt16BE(at); at += 2 }
  else if (head === 26) { length = bytes.readUInt32BE(at); at += 4 }
  if (at + length !== bytes.length) throw new Error('envelope length mismatch')
  return bytes.subarray(at).toString()
}

async function readToEnd (stream) {
  const parts = []
  for await (const piece of stream) parts.push(Buffer.from(piece.subarray()))
  return Buffer.concat(parts)
}

await node.handle(PROTOCOL, async (stream) => {
  decodeEnvelope('req', await readToEnd(stream))
  stream.send(encodeEnvelope('res', REPLY))
  await stream.close()
}, { maxInboundStreams: 128 })

async function roundTrip (target, request) {
  const stream = await node.dialProtocol(target, PROTOCOL)
  const reading = readToEnd(stream)
  stream.send(request)
  await stream.close()
  decodeEnvelope('res', await reading)
}

// Arrivals since the last "received" command, and the command waiting for them.
let arrivals = []
let waiting = null
node.services.pubsub.subscribe(TOPIC)
node.services.pubsub.addEventListener('message', (event) => {
  const data = event.detail.data
  arrivals.push([Number(Buffer.from(data.buffer, data.byteOffset, 8).readBigUInt64BE()), now()])
  if (waiting && arrivals.length >= waiting.count) waiting.done()
})

const commands = {
  async dial ({ addr }) { await node.dial(multiaddr(addr)); return {} },
  async subscribers () { return { count: node.services.pubsub.getSubscribers(TOPIC).length } },
  async publish ({ first, count, size }) {
    const sent = []
    const publishing = []
    for (let i = 0; i < count; i++) {
      const data = Buffer.alloc(size, 0x5a)
      data.writeBigUInt64BE(BigInt(first + i))
      sent.push(now())
      publishing.push(node.services.pubsub.publish(TOPIC, data))
    }
    await Promise.all(publishing)
    return { sent }
  },
  async received ({ count, timeout_ms: timeoutMs }) {
    if (arrivals.length < count) {
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, timeoutMs)
        waiting = { count, done: () => { clearTimeout(timer); resolve() } }
      })
      waiting = null
    }
    const taken = arrivals
    arrivals = []
    return { received: taken }
  },
  async requests ({ addr, count, in_flight: inFlight }) {
    const target = multiaddr(addr)
    await node.dial(target)
    const request = encodeEnvelope('req', JSON.stringify({ get: 'block', height: 123456 }))
    let left = count
    const start = now()
    const worker = async () => {
      while (left > 0) {
        left--
        await roundTrip(target, request)
      }
    }
    await Promise.all(Array.from({ length: inFlight }, worker))
    return { elapsed: now() - start }
  }
}

const say = (reply) => process.stdout.write(JSON.stringify(reply) + '\n')
say({ peer: node.peerId.toString(), addrs: node.getMultiaddrs().map((a) => a.toString()) })

const lines = createInterface({ input: process.stdin })
lines.on('line', async (line) => {
  try {
    const command = JSON.parse(line)
    say({ ok: true, ...(await commands[command.cmd](command)) })
  } catch (error) {
    say({ ok: false, error: String(error?.message ?? error) })
  }
})
lines.on('close', async () => { await node.stop(); process.exit(0) })
