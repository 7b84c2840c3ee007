// The js-libp2p peer of the interop suite. It listens on loopback, prints one JSON line with
// its peer id and addresses, then carries out one command per stdin line and answers each with
// one JSON line: {"ok": true, ...} or {"ok": false, "error": "..."}.
//   dial <addr>                      connect
//   ping <addr>                      ping round trip in ms
//   open <addr> <protocol>           open a stream for a protocol (expected to be refused)
//   echo <addr> <bytes> <streams>    send bytes on each of several echo streams, check the echo
//   connections                      how many open connections this peer has
import { createLibp2p } from 'libp2p'
import { tcp } from '@libp2p/tcp'
import { noise } from '@chainsafe/libp2p-noise'
import { yamux } from '@chainsafe/libp2p-yamux'
import { ping } from '@libp2p/ping'
import { multiaddr } from '@multiformats/multiaddr'
import { createInterface } from 'node:readline'

const ECHO = '/test/echo/1.0.0'

const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: { ping: ping() },
  // The connection set-up benchmark connects many times a second from one address; the
  // default threshold (5 a second per host) would reset those connections.
  connectionManager: { inboundConnectionThreshold: 10000 }
})

await node.handle(ECHO, async (stream) => {
  for await (const chunk of stream) {
    if (!stream.send(chunk.subarray())) {
      await stream.onDrain()
    }
  }
  await stream.close()
}, { maxInboundStreams: 64 })

const pattern = (size, seed) => {
  const bytes = new Uint8Array(size)
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed) & 0xff
  return bytes
}

async function echoOnce (addr, size, seed) {
  const stream = await node.dialProtocol(multiaddr(addr), ECHO)
  const sent = pattern(size, seed)
  const chunk = 16 * 1024
  const reading = (async () => {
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
  })()
  for (let at = 0; at < size; at += chunk) {
    if (!stream.send(sent.subarray(at, Math.min(size, at + chunk)))) {
      await stream.onDrain()
    }
  }
  await stream.close()
  const back = await reading
  if (back.byteLength !== size || back.some((b, i) => b !== sent[i])) {
    throw new Error(`echo mismatch: ${back.byteLength} bytes back of ${size}`)
  }
}

const commands = {
  async dial ([addr]) { await node.dial(multiaddr(addr)); return {} },
  async ping ([addr]) { return { rtt: await node.services.ping.ping(multiaddr(addr)) } },
  async open ([addr, protocol]) { await node.dialProtocol(multiaddr(addr), protocol); return {} },
  async echo ([addr, bytes, streams]) {
    const jobs = []
    for (let i = 0; i < Number(streams); i++) jobs.push(echoOnce(addr, Number(bytes), i))
    await Promise.all(jobs)
    return {}
  },
  async connections () { return { count: node.getConnections().length } }
}

console.log(JSON.stringify({
  peer: node.peerId.toString(),
  addrs: node.getMultiaddrs().map((a) => a.toString())
}))

for await (const line of createInterface({ input: process.stdin })) {
  const [name, ...args] = line.trim().split(/\s+/)
  try {
    const answer = await commands[name](args)
    console.log(JSON.stringify({ ok: true, ...answer }))
  } catch (error) {
    console.log(JSON.stringify({ ok: false, error: String(error?.message ?? error) }))
  }
}
await node.stop()
