// A js-libp2p peer that secures with TLS only, over TCP and WebSocket, for the interop tests.
// It listens on loopback and prints one line of JSON: {"peerId": ..., "addrs": [...]}. Each
// line on standard input is an address to dial; it answers "dialled <peer id>" or
// "failed <reason>". It ends when standard input closes.
import { createInterface } from 'node:readline'

import { yamux } from '@chainsafe/libp2p-yamux'
import { tcp } from '@libp2p/tcp'
import { tls } from '@libp2p/tls'
import { webSockets } from '@libp2p/websockets'
import { multiaddr } from '@multiformats/multiaddr'
import { createLibp2p } from 'libp2p'

const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0', '/ip4/127.0.0.1/tcp/0/ws'] },
  transports: [tcp(), webSockets()],
  connectionEncrypters: [tls()],
  streamMuxers: [yamux()],
})
await node.start()
console.log(JSON.stringify({ peerId: node.peerId.toString(), addrs: node.getMultiaddrs().map(String) }))

for await (const line of createInterface({ input: process.stdin })) {
  try {
    const connection = await node.dial(multiaddr(line.trim()), { signal: AbortSignal.timeout(5000) })
    console.log(`dialled ${connection.remotePeer.toString()}`)
  } catch (error) {
    console.log(`failed ${error.message}`)
  }
}
await node.stop()
process.exit(0)
