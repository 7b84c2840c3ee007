// A js-libp2p peer that secures with Noise and multiplexes with Yamux over TCP, for the interop
// tests. It listens on loopback, serves "/echo/1.0.0" (every byte back, then close once the
// other side closes), and prints one line of JSON: {"peerId": ..., "addrs": [...]}. Each line
// on standard input is an address to dial: it opens "/echo/1.0.0" there, sends 100000 bytes,
// and answers "echoed <count>" or "failed <reason>". It ends when standard input closes.
import { createInterface } from 'node:readline'

import { noise } from '@chainsafe/libp2p-noise'
import { yamux } from '@chainsafe/libp2p-yamux'
import { tcp } from '@libp2p/tcp'
import { multiaddr } from '@multiformats/multiaddr'
import { createLibp2p } from 'libp2p'

const protocol = '/echo/1.0.0'
const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
})
await node.handle(protocol, (stream) => {
  stream.addEventListener('message', (event) => stream.send(event.data))
  stream.addEventListener('remoteCloseWrite', () => stream.close().catch(() => {}))
})
await node.start()
console.log(JSON.stringify({ peerId: node.peerId.toString(), addrs: node.getMultiaddrs().map(String) }))

async function echo (address) {
  const stream = await node.dialProtocol(multiaddr(address), protocol, { signal: AbortSignal.timeout(5000) })
  const payload = new Uint8Array(100000).map((_, i) => i % 251)
  let received = 0
  const done = new Promise((resolve, reject) => {
    stream.addEventListener('message', (event) => { received += event.data.byteLength })
    stream.addEventListener('remoteCloseWrite', () => resolve())
    stream.addEventListener('close', (event) => event.error ? reject(event.error) : resolve())
  })
  stream.send(payload)
  await stream.close()
  await done
  return received
}

for await (const line of createInterface({ input: process.stdin })) {
  try {
    console.log(`echoed ${await echo(line.trim())}`)
  } catch (error) {
    console.log(`failed ${error.message}`)
  }
}
await node.stop()
process.exit(0)
