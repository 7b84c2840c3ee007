// One go-libp2p node of the p2p benchmarks, set up as our node is: TCP on loopback, TLS and
// Noise, Yamux, gossip on "Validators" (strictly signed, message id the first 16 bytes of
// SHA-256 of the data, D 6/4/10, heartbeat every second, flood publish), request-response on
// "/vx/17.0" answering each request {"req": text} with {"res": text}, an echo service on
// "/test/echo/1.0.0" for bulk transfer, and "/test/reset/1.0.0", which resets each stream with
// the error code its first four bytes give (big-endian): go-yamux sends that code in the length
// of the reset frame.
//
// It speaks to the benchmark as js/node.mjs does: one JSON line with its peer id and addresses,
// then one JSON line answering each stdin line, {"ok": true, ...} or {"ok": false, "error": ...}.
// The commands of node.mjs (dial, subscribers, publish, received, requests), and two more run
// against another node of this program:
//
//	{"cmd":"bulk","addr":A,"streams":S,"bytes":B}  S echo streams to A at once, each writing B
//	                                               bytes while reading them back; answers the
//	                                               elapsed time
//	{"cmd":"dials","addr":A,"count":N}             N times: connect to A, open an echo stream,
//	                                               send one byte and read it back, disconnect;
//	                                               answers the elapsed time
//
// Times are nanoseconds of the monotonic clock, which the benchmark process reads as well.
//
// Our node serves no identify, and stock gossipsub opens its stream to a peer only once the
// peerstore says the peer speaks it; a dial therefore records the protocols of the peer it
// dials before connecting, which is what identify would have told.
package main

import (
	"bufio"
	"context"
	"crypto/sha256"
	"encoding/binary"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"os"
	"sync"
	"time"

	"github.com/libp2p/go-libp2p"
	pubsub "github.com/libp2p/go-libp2p-pubsub"
	pb "github.com/libp2p/go-libp2p-pubsub/pb"
	"github.com/libp2p/go-libp2p/core/host"
	"github.com/libp2p/go-libp2p/core/network"
	"github.com/libp2p/go-libp2p/core/peer"
	"github.com/libp2p/go-libp2p/core/protocol"
	"github.com/libp2p/go-libp2p/p2p/muxer/yamux"
	"github.com/libp2p/go-libp2p/p2p/security/noise"
	libp2ptls "github.com/libp2p/go-libp2p/p2p/security/tls"
	"github.com/libp2p/go-libp2p/p2p/transport/tcp"
	"github.com/multiformats/go-multiaddr"
	"golang.org/x/sys/unix"
)

const (
	topicName     = "Validators"
	requestProto  = protocol.ID("/vx/17.0")
	echoProto     = protocol.ID("/test/echo/1.0.0")
	resetProto    = protocol.ID("/test/reset/1.0.0")
	replyText     = `{"ok":true,"height":123456,"hash":"abababababababababababababababababababababababababababababababab"}`
	requestText   = `{"get":"block","height":123456}`
	requestLimit  = 1 << 20
	responseLimit = 10 << 20
	// Room for whole bursts of the benchmark: stock queues of 32 would drop most of a batch of
	// 100 messages, which our node (4 MiB per connection) does not.
	queueSize = 4096
)

// The protocols identify would report for a node of ours.
var peerProtocols = []protocol.ID{pubsub.GossipSubID_v11, pubsub.GossipSubID_v10, requestProto,
	echoProto}

func now() int64 {
	var ts unix.Timespec
	_ = unix.ClockGettime(unix.CLOCK_MONOTONIC, &ts)
	return ts.Nano()
}

// CBOR: a map of one entry, text key and text value, lengths in their shortest form.
func textHeader(length int) []byte {
	switch {
	case length < 24:
		return []byte{byte(0x60 | length)}
	case length < 0x100:
		return []byte{0x78, byte(length)}
	case length < 0x10000:
		return []byte{0x79, byte(length >> 8), byte(length)}
	default:
		return []byte{0x7a, byte(length >> 24), byte(length >> 16), byte(length >> 8), byte(length)}
	}
}

func encodeEnvelope(key, text string) []byte {
	out := append([]byte{0xa1}, textHeader(len(key))...)
	out = append(out, key...)
	out = append(out, textHeader(len(text))...)
	return append(out, text...)
}

func decodeEnvelope(key string, data []byte) error {
	prefix := encodeEnvelope(key, "")
	prefix = prefix[:len(prefix)-1]
	if len(data) <= len(prefix) || string(data[:len(prefix)]) != string(prefix) {
		return fmt.Errorf("not a %s envelope", key)
	}
	at := len(prefix)
	head := int(data[at]) - 0x60
	at++
	length := head
	switch head {
	case 24:
		length, at = int(data[at]), at+1
	case 25:
		length, at = int(binary.BigEndian.Uint16(data[at:])), at+2
	case 26:
		length, at = int(binary.BigEndian.Uint32(data[at:])), at+4
	}
	if at+length != len(data) {
		return errors.New("envelope length mismatch")
	}
	return nil
}

func readToEnd(s network.Stream, limit int64) ([]byte, error) {
	data, err := io.ReadAll(io.LimitReader(s, limit+1))
	if err == nil && int64(len(data)) > limit {
		err = errors.New("message over its limit")
	}
	return data, err
}

type arrival [2]int64 // sequence, time

type node struct {
	host  host.Host
	ps    *pubsub.PubSub
	topic *pubsub.Topic

	mu       sync.Mutex
	arrivals []arrival
	wanted   int
	arrived  chan struct{}
}

func start(ctx context.Context) (*node, error) {
	h, err := libp2p.New(
		libp2p.ListenAddrStrings("/ip4/127.0.0.1/tcp/0"),
		libp2p.Transport(tcp.NewTCPTransport),
		libp2p.Security(libp2ptls.ID, libp2ptls.New),
		libp2p.Security(noise.ID, noise.New),
		libp2p.Muxer(yamux.ID, yamux.DefaultTransport),
		libp2p.ResourceManager(&network.NullResourceManager{}),
		libp2p.DisableRelay(),
	)
	if err != nil {
		return nil, err
	}
	params := pubsub.DefaultGossipSubParams()
	params.D, params.Dlo, params.Dhi = 6, 4, 10
	params.HeartbeatInterval = time.Second
	ps, err := pubsub.NewGossipSub(ctx, h,
		pubsub.WithMessageSignaturePolicy(pubsub.StrictSign),
		pubsub.WithMessageIdFn(func(m *pb.Message) string {
			sum := sha256.Sum256(m.Data)
			return string(sum[:16])
		}),
		pubsub.WithGossipSubParams(params),
		pubsub.WithFloodPublish(true),
		pubsub.WithPeerOutboundQueueSize(queueSize),
		pubsub.WithValidateQueueSize(queueSize),
	)
	if err != nil {
		return nil, err
	}
	topic, err := ps.Join(topicName)
	if err != nil {
		return nil, err
	}
	sub, err := topic.Subscribe(pubsub.WithBufferSize(queueSize))
	if err != nil {
		return nil, err
	}
	n := &node{host: h, ps: ps, topic: topic}
	go n.receive(ctx, sub)
	h.SetStreamHandler(requestProto, serveRequest)
	h.SetStreamHandler(echoProto, func(s network.Stream) {
		_, _ = io.Copy(s, s)
		_ = s.Close()
	})
	h.SetStreamHandler(resetProto, func(s network.Stream) {
		var code [4]byte
		if _, err := io.ReadFull(s, code[:]); err != nil {
			_ = s.Reset()
			return
		}
		_ = s.ResetWithError(network.StreamErrorCode(binary.BigEndian.Uint32(code[:])))
	})
	return n, nil
}

func serveRequest(s network.Stream) {
	defer s.Close()
	data, err := readToEnd(s, requestLimit)
	if err != nil || decodeEnvelope("req", data) != nil {
		_ = s.Reset()
		return
	}
	_, _ = s.Write(encodeEnvelope("res", replyText))
}

func (n *node) receive(ctx context.Context, sub *pubsub.Subscription) {
	for {
		msg, err := sub.Next(ctx)
		if err != nil {
			return
		}
		if msg.ReceivedFrom == n.host.ID() || len(msg.Data) < 8 {
			continue
		}
		at := now()
		n.mu.Lock()
		n.arrivals = append(n.arrivals, arrival{int64(binary.BigEndian.Uint64(msg.Data)), at})
		if n.arrived != nil && len(n.arrivals) >= n.wanted {
			close(n.arrived)
			n.arrived = nil
		}
		n.mu.Unlock()
	}
}

// Connects to the node at `addr`, telling the peerstore the protocols our nodes speak first.
func (n *node) connect(ctx context.Context, addr string) (peer.ID, error) {
	ma, err := multiaddr.NewMultiaddr(addr)
	if err != nil {
		return "", err
	}
	info, err := peer.AddrInfoFromP2pAddr(ma)
	if err != nil {
		return "", err
	}
	if err := n.host.Peerstore().AddProtocols(info.ID, peerProtocols...); err != nil {
		return "", err
	}
	return info.ID, n.host.Connect(ctx, *info)
}

type command struct {
	Cmd       string `json:"cmd"`
	Addr      string `json:"addr"`
	First     int64  `json:"first"`
	Count     int    `json:"count"`
	Size      int    `json:"size"`
	TimeoutMs int    `json:"timeout_ms"`
	InFlight  int    `json:"in_flight"`
	Streams   int    `json:"streams"`
	Bytes     int    `json:"bytes"`
}

type reply map[string]any

func (n *node) run(ctx context.Context, c command) (reply, error) {
	switch c.Cmd {
	case "dial":
		_, err := n.connect(ctx, c.Addr)
		return reply{}, err
	case "subscribers":
		return reply{"count": len(n.topic.ListPeers())}, nil
	case "publish":
		return n.publish(ctx, c)
	case "received":
		return n.received(c), nil
	case "requests":
		return n.requests(ctx, c)
	case "bulk":
		return n.bulk(ctx, c)
	case "dials":
		return n.dials(ctx, c)
	}
	return nil, fmt.Errorf("unknown command %q", c.Cmd)
}

func (n *node) publish(ctx context.Context, c command) (reply, error) {
	sent := make([]int64, 0, c.Count)
	for i := 0; i < c.Count; i++ {
		data := make([]byte, c.Size)
		for j := range data {
			data[j] = 0x5a
		}
		binary.BigEndian.PutUint64(data, uint64(c.First)+uint64(i))
		sent = append(sent, now())
		if err := n.topic.Publish(ctx, data); err != nil {
			return nil, err
		}
	}
	return reply{"sent": sent}, nil
}

func (n *node) received(c command) reply {
	n.mu.Lock()
	var arrived chan struct{}
	if len(n.arrivals) < c.Count {
		arrived = make(chan struct{})
		n.arrived, n.wanted = arrived, c.Count
	}
	n.mu.Unlock()
	if arrived != nil {
		select {
		case <-arrived:
		case <-time.After(time.Duration(c.TimeoutMs) * time.Millisecond):
		}
	}
	n.mu.Lock()
	taken := n.arrivals
	n.arrivals, n.arrived = nil, nil
	n.mu.Unlock()
	if taken == nil {
		taken = []arrival{}
	}
	return reply{"received": taken}
}

// Runs `count` calls of `one`, `width` at a time, and answers the elapsed time.
func (n *node) parallel(count, width int, one func() error) (reply, error) {
	var left = int64(count)
	var mu sync.Mutex
	var first error
	var wg sync.WaitGroup
	begin := now()
	for w := 0; w < width; w++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			for {
				mu.Lock()
				if left == 0 || first != nil {
					mu.Unlock()
					return
				}
				left--
				mu.Unlock()
				if err := one(); err != nil {
					mu.Lock()
					first = err
					mu.Unlock()
					return
				}
			}
		}()
	}
	wg.Wait()
	return reply{"elapsed": now() - begin}, first
}

func (n *node) requests(ctx context.Context, c command) (reply, error) {
	target, err := n.connect(ctx, c.Addr)
	if err != nil {
		return nil, err
	}
	request := encodeEnvelope("req", requestText)
	return n.parallel(c.Count, c.InFlight, func() error {
		s, err := n.host.NewStream(ctx, target, requestProto)
		if err != nil {
			return err
		}
		defer s.Close()
		if _, err := s.Write(request); err != nil {
			return err
		}
		if err := s.CloseWrite(); err != nil {
			return err
		}
		data, err := readToEnd(s, responseLimit)
		if err != nil {
			return err
		}
		return decodeEnvelope("res", data)
	})
}

// Writes `size` bytes to an echo stream while reading them back.
func echo(ctx context.Context, h host.Host, target peer.ID, size int) error {
	s, err := h.NewStream(ctx, target, echoProto)
	if err != nil {
		return err
	}
	defer s.Close()
	written := make(chan error, 1)
	go func() {
		chunk := make([]byte, 64<<10)
		for left := size; left > 0; {
			piece := chunk[:min(left, len(chunk))]
			if _, err := s.Write(piece); err != nil {
				written <- err
				return
			}
			left -= len(piece)
		}
		written <- s.CloseWrite()
	}()
	got, err := io.Copy(io.Discard, s)
	if werr := <-written; werr != nil {
		return werr
	}
	if err == nil && got != int64(size) {
		err = fmt.Errorf("echoed %d of %d bytes", got, size)
	}
	return err
}

func (n *node) bulk(ctx context.Context, c command) (reply, error) {
	target, err := n.connect(ctx, c.Addr)
	if err != nil {
		return nil, err
	}
	return n.parallel(c.Streams, c.Streams, func() error {
		return echo(ctx, n.host, target, c.Bytes)
	})
}

func (n *node) dials(ctx context.Context, c command) (reply, error) {
	return n.parallel(c.Count, 1, func() error {
		target, err := n.connect(ctx, c.Addr)
		if err != nil {
			return err
		}
		if err := echo(ctx, n.host, target, 1); err != nil {
			return err
		}
		return n.host.Network().ClosePeer(target)
	})
}

func main() {
	ctx := context.Background()
	out := json.NewEncoder(os.Stdout)
	n, err := start(ctx)
	if err != nil {
		_ = out.Encode(reply{"ok": false, "error": err.Error()})
		os.Exit(1)
	}
	var addrs []string
	for _, a := range n.host.Addrs() {
		addrs = append(addrs, a.String()+"/p2p/"+n.host.ID().String())
	}
	_ = out.Encode(reply{"peer": n.host.ID().String(), "addrs": addrs})

	var mu sync.Mutex
	answer := func(r reply, err error) {
		mu.Lock()
		defer mu.Unlock()
		if err != nil {
			_ = out.Encode(reply{"ok": false, "error": err.Error()})
			return
		}
		// "ok" first: the benchmark reads success from the line's start.
		fields, _ := json.Marshal(r)
		line := `{"ok":true`
		if len(fields) > 2 {
			line += "," + string(fields[1:])
		} else {
			line += "}"
		}
		fmt.Println(line)
	}
	lines := bufio.NewScanner(os.Stdin)
	for lines.Scan() {
		var c command
		if err := json.Unmarshal(lines.Bytes(), &c); err != nil {
			answer(nil, err)
			continue
		}
		go func() { answer(n.run(ctx, c)) }()
	}
	_ = n.host.Close()
}
