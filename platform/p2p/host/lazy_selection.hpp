#pragma once
// A stream of a protocol the remote accepted before on the same connection, selected lazily:
// multistream-select's opening goes out with the first bytes written (with the end of writing
// too, for a small write_all_and_close; alone, ahead of the first read or the close, when
// those come first) and the remote's answer is read ahead of the first bytes read, so opening
// the stream costs no round trip. A refusal shows at the first read as kUnsupported with the
// text a refused open has (the stream is then reset); writes made before it are lost, as they
// would be on a stream the remote resets.

#include <memory>
#include <string>

#include "platform/p2p/core/muxer.hpp"

namespace p2p {

std::unique_ptr<MuxedStream> lazily_selected(std::unique_ptr<MuxedStream> stream,
                                             std::string protocol);

}  // namespace p2p
