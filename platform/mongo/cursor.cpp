/*
 * Reads driver results one document at a time, with the first fetched early. open stores that
 * document in first_, next() hands it out before reading further, and rest() repeats next() until
 * the end.
 */
#include "platform/mongo/cursor.hpp"

namespace mongo {

std::expected<Cursor, Error> Cursor::open(std::unique_ptr<detail::PooledClient> client,
                                          detail::CursorHandle cursor,
                                          std::string_view failure_prefix) {
  Cursor opened(std::move(client), std::move(cursor));
  auto first = opened.read(failure_prefix);
  if (!first) {
    return std::unexpected(first.error());
  }
  opened.first_ = std::move(*first);
  return opened;
}

std::expected<std::optional<Document>, Error> Cursor::next() {
  if (first_) {
    std::optional<Document> document = std::move(first_);
    // A moved-from optional still counts as engaged, so without the reset the next call would
    // return an emptied document.
    first_.reset();
    return document;
  }
  return read(kCursorFailed);
}

std::expected<std::vector<Document>, Error> Cursor::rest() {
  std::vector<Document> documents;
  while (true) {
    auto document = next();
    if (!document) {
      return std::unexpected(std::move(document.error()));
    }
    if (!*document) {
      return documents;
    }
    documents.push_back(std::move(**document));
  }
}

std::expected<std::optional<Document>, Error> Cursor::read(std::string_view failure_prefix) {
  if (done_) {
    return std::nullopt;
  }
  const bson_t* document = nullptr;
  if (mongoc_cursor_next(cursor_.get(), &document)) {
    // The driver owns the document and may reuse its memory on the next read, hence the copy.
    return Document::copy_of(*document);
  }
  // Set before the error check, so a failure is reported once and later calls get std::nullopt.
  done_ = true;
  bson_error_t error;
  if (mongoc_cursor_error(cursor_.get(), &error)) {
    return std::unexpected(detail::driver_error(failure_prefix, error));
  }
  return std::nullopt;
}

}  // namespace mongo
