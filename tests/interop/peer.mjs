// The js-libp2p peer of every interop suite. It listens on loopback, prints one JSON line with
// its peer id and addresses, then carries out one command per stdin line and answers each with
// one JSON line: {"ok": true, ...} or {"ok": false, "error": "..."}. It ends when stdin closes.
//
// Arguments choose what it runs:
//   --security <list>      the connection encrypters offered, in order, of noise and tls, comma
//                          separated (noise when absent)
//   --ws                   also listen on and dial WebSocket addresses
//   --gossip               gossipsub on "Validators", with the node's settings
//   --vx                   serve "/vx/17.0": each request {"req": text} is answered {"res": text}
//   --raw                  speak "/meshsub/1.1.0" by hand: inject messages a normal router would
//                          never send, and record every message a peer forwards to us (not
//                          with --gossip, which serves that protocol itself)
//
// Commands (addresses carry their /p2p suffix; texts hold no spaces):
//   dial <addr>                      connect, answers the remote peer id
//   ping <addr>                      ping round trip in ms
//   open <addr> <protocol>           open a stream for a protocol (expected to be refused)
//   echo <addr> <bytes> <streams>    send bytes on each of several echo streams, check the echo
//   connections                      how many open connections this peer has
//   publish <text>                   gossip the text on "Validators"
//   wait_mesh <count> <ms>           until the mesh of "Validators" has <count> peers
//   wait_data <ms> <text>...         until every text was delivered; answers all delivered texts
//   request <addr> <json>            a "/vx/17.0" request, answers the reply's text
//   raw_join <addr>                  subscribe to and graft "Validators" on a raw stream
//   raw_send <addr> <kind> <text>    publish on the raw stream: kind signed, forged or unsigned
import { createHash } from 'node:crypto'
import { createInterface } from 'node:readline'

import { noise } from '@chainsafe/libp2p-noise'
import { yamux } from '@chainsafe/libp2p-yamux'
import { generateKeyPair } from '@libp2p/crypto/keys'
import { gossipsub } from '@libp2p/gossipsub'
import { identify } from '@libp2p/identify'
import { ping } from '@libp2p/ping'
import { tcp } from '@libp2p/tcp'
import { tls } from '@libp2p/tls'
import { webSockets } from '@libp2p/websockets'
import { multiaddr } from '@multiformats/multiaddr'
import { decode as cborDecode, encode as cborEncode } from 'cborg'
import { createLibp2p } from 'libp2p'

import { decodeRpcData, encodeGraft, encodePublish, frame, FrameReader } from './rpc.mjs'

const ECHO = '/test/echo/1.0.0'
const VX = '/vx/17.0'
const MESHSUB = '/meshsub/1.1.0'
const TOPIC = 'Validators'
const TIMEOUT_MS = 10000

const args = process.argv.slice(2)
const flag = (name) => args.includes(name)
const securities = args.includes('--security') ? args[args.indexOf('--security') + 1] : 'noise'
const encrypters = { noise, tls }
if (flag('--gossip') && flag('--raw')) throw new Error('--gossip and --raw exclude each other')

const privateKey = await generateKeyPair('Ed25519')
const services = { ping: ping() }
if (flag('--gossip')) {
  // The router asks for identify, which our node does not serve: its streams are refused and
  // the router learns the peer's protocols from the streams themselves.
  services.identify = identify()
  // The node's gossip settings: signed messages checked strictly, the first 16 bytes of the
  // data's SHA-256 as the identifier, the node's mesh degrees and timings, flood publishing.
  services.pubsub = gossipsub({
    globalSignaturePolicy: 'StrictSign',
    msgIdFn: (message) => createHash('sha256').update(message.data).digest().subarray(0, 16),
    D: 6,
    Dlo: 4,
    Dhi: 10,
    Dlazy: 1,
    gossipFactor: 0.1,
    heartbeatInterval: 1000,
    fanoutTTL: 60000,
    seenTTL: 280000,
    floodPublish: true,
    fallbackToFloodsub: false,
    emitSelf: false
  })
}

const node = await createLibp2p({
  privateKey,
  addresses: {
    listen: ['/ip4/127.0.0.1/tcp/0', ...(flag('--ws') ? ['/ip4/127.0.0.1/tcp/0/ws'] : [])]
  },
  transports: [tcp(), ...(flag('--ws') ? [webSockets()] : [])],
  connectionEncrypters: securities.split(',').map((name) => encrypters[name]()),
  streamMuxers: [yamux()],
  services,
  // The connection set-up benchmark connects many times a second from one address; the
  // default threshold (5 a second per host) would reset those connections.
  connectionManager: { inboundConnectionThreshold: 10000 }
})

// Waits for `ready()` to hold, checked again at every `event` of `target`; bounded.
function until (target, event, ready, ms, what) {
  return new Promise((resolve, reject) => {
    const check = () => {
      if (!ready()) return
      clearTimeout(timer)
      target.removeEventListener(event, check)
      resolve()
    }
    const timer = setTimeout(() => {
      target.removeEventListener(event, check)
      reject(new Error(`timed out waiting for ${what}`))
    }, ms)
    target.addEventListener(event, check)
    check()
  })
}

async function readAll (stream) {
  const parts = []
  let total = 0
  for await (const piece of stream) {
    parts.push(piece.subarray())
    total += piece.byteLength
  }
  const all = new Uint8Array(total)
  let at = 0
  for (const part of parts) { all.set(part, at); at += part.byteLength }
  return all
}

async function sendAll (stream, bytes) {
  const chunk = 16 * 1024
  for (let at = 0; at < bytes.byteLength; at += chunk) {
    if (!stream.send(bytes.subarray(at, Math.min(bytes.byteLength, at + chunk)))) {
      await stream.onDrain()
    }
  }
}

await node.handle(ECHO, async (stream) => {
  for await (const chunk of stream) {
    if (!stream.send(chunk.subarray())) {
      await stream.onDrain()
    }
  }
  await stream.close()
}, { maxInboundStreams: 64 })

if (flag('--vx')) {
  await node.handle(VX, async (stream) => {
    const request = cborDecode(await readAll(stream))
    await sendAll(stream, cborEncode({ res: request.req }))
    await stream.close()
  })
}

// Gossip delivered by the router (--gossip) or read from raw streams (--raw), in arrival order.
const delivered = []
const arrivals = new EventTarget()
const deliver = (text) => {
  delivered.push(text)
  arrivals.dispatchEvent(new Event('data'))
}
if (flag('--gossip')) {
  node.services.pubsub.addEventListener('message', (event) => {
    deliver(new TextDecoder().decode(event.detail.data))
  })
  node.services.pubsub.subscribe(TOPIC)
}

const rawStreams = new Map()
let rawSeqno = BigInt(Date.now()) << 16n
if (flag('--raw')) {
  await node.handle(MESHSUB, async (stream) => {
    const reader = new FrameReader()
    for await (const piece of stream) {
      for (const rpc of reader.push(piece.subarray())) {
        for (const data of decodeRpcData(rpc)) deliver(new TextDecoder().decode(data))
      }
    }
  })
}

async function rawStream (addr) {
  if (!rawStreams.has(addr)) {
    rawStreams.set(addr, await node.dialProtocol(multiaddr(addr), MESHSUB,
      { signal: AbortSignal.timeout(TIMEOUT_MS) }))
  }
  return rawStreams.get(addr)
}

const pattern = (size, seed) => {
  const bytes = new Uint8Array(size)
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed) & 0xff
  return bytes
}

async function echoOnce (addr, size, seed) {
  const stream = await node.dialProtocol(multiaddr(addr), ECHO,
    { signal: AbortSignal.timeout(TIMEOUT_MS) })
  const sent = pattern(size, seed)
  const reading = readAll(stream)
  await sendAll(stream, sent)
  await stream.close()
  const back = await reading
  if (back.byteLength !== size || back.some((b, i) => b !== sent[i])) {
    throw new Error(`echo mismatch: ${back.byteLength} bytes back of ${size}`)
  }
}

const commands = {
  async dial ([addr]) {
    const connection = await node.dial(multiaddr(addr), { signal: AbortSignal.timeout(TIMEOUT_MS) })
    return { peer: connection.remotePeer.toString() }
  },
  async ping ([addr]) { return { rtt: await node.services.ping.ping(multiaddr(addr)) } },
  async open ([addr, protocol]) {
    await node.dialProtocol(multiaddr(addr), protocol, { signal: AbortSignal.timeout(TIMEOUT_MS) })
    return {}
  },
  async echo ([addr, bytes, streams]) {
    const jobs = []
    for (let i = 0; i < Number(streams); i++) jobs.push(echoOnce(addr, Number(bytes), i))
    await Promise.all(jobs)
    return {}
  },
  async connections () { return { count: node.getConnections().length } },
  async publish ([text]) {
    const result = await node.services.pubsub.publish(TOPIC, new TextEncoder().encode(text))
    return { recipients: result.recipients.length }
  },
  async wait_mesh ([count, ms]) {
    const pubsub = node.services.pubsub
    await until(pubsub, 'gossipsub:heartbeat', () => pubsub.getMeshPeers(TOPIC).length >= Number(count),
      Number(ms), `a mesh of ${count}`)
    return { mesh: pubsub.getMeshPeers(TOPIC).map(String) }
  },
  async wait_data ([ms, ...texts]) {
    await until(arrivals, 'data', () => texts.every((text) => delivered.includes(text)), Number(ms),
      texts.join(' '))
    return { data: delivered }
  },
  async request ([addr, json]) {
    const stream = await node.dialProtocol(multiaddr(addr), VX, { signal: AbortSignal.timeout(TIMEOUT_MS) })
    const reading = readAll(stream)
    await sendAll(stream, cborEncode({ req: json }))
    await stream.close()
    return { res: cborDecode(await reading).res }
  },
  async raw_join ([addr]) {
    (await rawStream(addr)).send(frame(encodeGraft(TOPIC)))
    return {}
  },
  async raw_send ([addr, kind, text]) {
    rawSeqno += 1n
    const rpc = await encodePublish({
      privateKey, peerId: node.peerId, topic: TOPIC, data: new TextEncoder().encode(text), seqno: rawSeqno, kind
    })
    ;(await rawStream(addr)).send(frame(rpc))
    return {}
  }
}

console.log(JSON.stringify({
  peer: node.peerId.toString(),
  addrs: node.getMultiaddrs().map((a) => a.toString())
}))

for await (const line of createInterface({ input: process.stdin })) {
  const [name, ...rest] = line.trim().split(/\s+/)
  try {
    if (!Object.hasOwn(commands, name)) throw new Error(`unknown command "${name}"`)
    const answer = await commands[name](rest)
    console.log(JSON.stringify({ ok: true, ...answer }))
  } catch (error) {
    console.log(JSON.stringify({ ok: false, error: String(error?.message ?? error) }))
  }
}
await node.stop()
process.exit(0)
