// The 16-byte header ("xof 0303txt 0032") and the compressed forms: after the header a DWORD
// with the size of the uncompressed file, then blocks of {WORD uncompressed size, WORD
// compressed size, "CK", raw deflate data}; each block continues the previous block's window.
#include <zlib.h>

#include <cstring>

#include "platform/xfile/document.h"

namespace xfile {

namespace {

constexpr size_t kHeaderSize = 16;
// Nothing this reader is meant for comes near this; it bounds what a small hostile file can
// make us allocate.
constexpr size_t kMaxInflatedSize = size_t(256) << 20;
constexpr size_t kWindow = 32768;

HRESULT Inflate(const uint8_t* bytes, size_t size, size_t declaredTotal, std::vector<uint8_t>* out) {
  if (size < 4) return DXFILEERR_BADFILE;
  size_t at = 4;  // the declared size; the blocks decide
  size_t limit = declaredTotal > kHeaderSize ? declaredTotal - kHeaderSize : 0;
  if (limit > kMaxInflatedSize) limit = kMaxInflatedSize;
  out->clear();
  while (at < size) {
    if (size - at < 4) return DXFILEERR_BADFILE;
    size_t expected = bytes[at] | (bytes[at + 1] << 8);
    size_t compressed = bytes[at + 2] | (bytes[at + 3] << 8);
    at += 4;
    if (compressed < 2 || compressed > size - at || bytes[at] != 'C' || bytes[at + 1] != 'K')
      return DXFILEERR_BADFILE;
    if (out->size() + expected > limit) return DXFILEERR_BADFILE;
    size_t start = out->size();
    out->resize(start + expected);

    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return DXFILEERR_BADALLOC;
    size_t history = start < kWindow ? start : kWindow;
    if (history > 0 && inflateSetDictionary(&stream, out->data() + start - history, static_cast<uInt>(history)) != Z_OK) {
      inflateEnd(&stream);
      return DXFILEERR_BADFILE;
    }
    stream.next_in = const_cast<Bytef*>(bytes + at + 2);
    stream.avail_in = static_cast<uInt>(compressed - 2);
    stream.next_out = out->data() + start;
    stream.avail_out = static_cast<uInt>(expected);
    int result = inflate(&stream, Z_FINISH);
    size_t produced = expected - stream.avail_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != expected) return DXFILEERR_BADFILE;
    at += compressed;
  }
  return S_OK;
}

}  // namespace

HRESULT ReadHeader(const uint8_t* bytes, size_t size, SourceFormat* format, std::vector<uint8_t>* inflated,
                   const uint8_t** body, size_t* bodySize) {
  if (!bytes || size < kHeaderSize || std::memcmp(bytes, "xof ", 4) != 0) return DXFILEERR_BADFILETYPE;
  for (int i = 4; i < 8; ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return DXFILEERR_BADFILEVERSION;
  if (std::memcmp(bytes + 4, "03", 2) != 0) return DXFILEERR_BADFILEVERSION;
  bool compressed = false;
  if (std::memcmp(bytes + 8, "txt ", 4) == 0) {
    format->binary = false;
  } else if (std::memcmp(bytes + 8, "bin ", 4) == 0) {
    format->binary = true;
  } else if (std::memcmp(bytes + 8, "tzip", 4) == 0) {
    format->binary = false;
    compressed = true;
  } else if (std::memcmp(bytes + 8, "bzip", 4) == 0) {
    format->binary = true;
    compressed = true;
  } else {
    return DXFILEERR_BADFILECOMPRESSIONTYPE;
  }
  if (std::memcmp(bytes + 12, "0032", 4) == 0)
    format->doubles = false;
  else if (std::memcmp(bytes + 12, "0064", 4) == 0)
    format->doubles = true;
  else
    return DXFILEERR_BADFILEFLOATSIZE;

  if (!compressed) {
    *body = bytes + kHeaderSize;
    *bodySize = size - kHeaderSize;
    return S_OK;
  }
  const uint8_t* rest = bytes + kHeaderSize;
  size_t restSize = size - kHeaderSize;
  if (restSize < 4) return DXFILEERR_BADFILE;
  size_t declared = rest[0] | (rest[1] << 8) | (rest[2] << 16) | (static_cast<size_t>(rest[3]) << 24);
  HRESULT hr = Inflate(rest, restSize, declared, inflated);
  if (FAILED(hr)) return hr;
  *body = inflated->data();
  *bodySize = inflated->size();
  return S_OK;
}

}  // namespace xfile
