// The .xz container in single-call mode: stream header, blocks (header,
// LZMA2 data, padding, check), index and stream footer, read straight from the
// caller's input buffer.
//
// The index is checked against the blocks without storing them: both sides
// fold their (unpadded size, uncompressed size) records into a count, two
// sums and a CRC-32, and the two results must agree.
#include <stddef.h>
#include <stdint.h>

#include "lib/xz/xz.h"
#include "lib/xz/xz_port.h"
#include "lib/xz/xz_private.h"

struct xz_dec {
  xz::lzma2_dec* lzma2;
};

namespace xz {
namespace {

constexpr uint8_t kHeaderMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
constexpr uint8_t kFooterMagic[2] = {0x59, 0x5A};  // "YZ"
constexpr size_t kStreamHeaderSize = 12;
constexpr size_t kStreamFooterSize = 12;

constexpr uint32_t kCheckNone = 0;
constexpr uint32_t kCheckCrc32 = 1;

constexpr uint64_t kFilterArmBcj = 0x07;
constexpr uint64_t kFilterLzma2 = 0x21;
constexpr uint32_t kLzma2DictSizeMax = 40;  // dictionary byte 40: 4 GiB - 1

// Block flags: bits 0-1 number of filters - 1, bits 2-5 reserved, bit 6
// compressed size present, bit 7 uncompressed size present.
constexpr uint32_t kBlockFilterCountMask = 0x03;
constexpr uint32_t kBlockReservedMask = 0x3C;
constexpr uint32_t kBlockHasCompressedSize = 0x40;
constexpr uint32_t kBlockHasUncompressedSize = 0x80;

// Reads a variable-length integer (7 bits per byte, least significant first,
// at most 9 bytes, no superfluous zero byte) from [*p, end).
bool read_vli(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  const uint8_t* q = *p;
  for (uint32_t shift = 0; shift < 63; shift += 7) {
    if (q == end) {
      return false;
    }
    const uint32_t byte = *q++;
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      if (byte == 0 && shift != 0) {
        return false;
      }
      *value = v;
      *p = q;
      return true;
    }
  }
  return false;
}

// What the blocks and the index each say about the blocks.
struct record_summary {
  uint64_t count;
  uint64_t unpadded_sum;
  uint64_t uncompressed_sum;
  uint32_t crc;
};

// Field by field: an aggregate initialisation may become a call of memset.
void clear_summary(record_summary* r) {
  r->count = 0;
  r->unpadded_sum = 0;
  r->uncompressed_sum = 0;
  r->crc = 0;
}

void put_le64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void add_record(record_summary* r, uint64_t unpadded, uint64_t uncompressed) {
  uint8_t bytes[16];
  put_le64(bytes, unpadded);
  put_le64(bytes + 8, uncompressed);
  r->count += 1;
  r->unpadded_sum += unpadded;
  r->uncompressed_sum += uncompressed;
  r->crc = xz_crc32(bytes, sizeof bytes, r->crc);
}

bool same_records(const record_summary& a, const record_summary& b) {
  return a.count == b.count && a.unpadded_sum == b.unpadded_sum &&
         a.uncompressed_sum == b.uncompressed_sum && a.crc == b.crc;
}

// A block header's filter chain as far as this decoder supports it.
struct block_header {
  size_t size;
  bool has_compressed_size;
  bool has_uncompressed_size;
  uint64_t compressed_size;
  uint64_t uncompressed_size;
  bool arm_bcj;
  uint32_t bcj_start_offset;
};

// Parses the block header at hdr (its size byte is non-zero and all its
// bytes are readable).
xz_ret parse_block_header(const uint8_t* hdr, block_header* h) {
  const size_t size = h->size;
  const uint8_t* const crc_field = hdr + size - 4;
  if (xz_crc32(hdr, size - 4, 0) != get_le32(crc_field)) {
    return XZ_DATA_ERROR;
  }
  const uint32_t flags = hdr[1];
  if (flags & kBlockReservedMask) {
    return XZ_OPTIONS_ERROR;
  }
  const uint8_t* p = hdr + 2;
  h->has_compressed_size = (flags & kBlockHasCompressedSize) != 0;
  h->has_uncompressed_size = (flags & kBlockHasUncompressedSize) != 0;
  if (h->has_compressed_size && !read_vli(&p, crc_field, &h->compressed_size)) {
    return XZ_DATA_ERROR;
  }
  if (h->has_uncompressed_size && !read_vli(&p, crc_field, &h->uncompressed_size)) {
    return XZ_DATA_ERROR;
  }
  // Supported chains: LZMA2 alone, or ARM BCJ then LZMA2.
  const uint32_t filters = (flags & kBlockFilterCountMask) + 1;
  if (filters > 2) {
    return XZ_OPTIONS_ERROR;
  }
  h->arm_bcj = false;
  h->bcj_start_offset = 0;
  for (uint32_t f = 0; f < filters; ++f) {
    uint64_t id, props_size;
    if (!read_vli(&p, crc_field, &id) || !read_vli(&p, crc_field, &props_size)) {
      return XZ_DATA_ERROR;
    }
    if (props_size > static_cast<size_t>(crc_field - p)) {
      return XZ_DATA_ERROR;
    }
    if (f + 1 < filters) {
      if (id != kFilterArmBcj) {
        return XZ_OPTIONS_ERROR;
      }
      h->arm_bcj = true;
      if (props_size == 4) {
        h->bcj_start_offset = get_le32(p);
      } else if (props_size != 0) {
        return XZ_OPTIONS_ERROR;
      }
    } else {
      if (id != kFilterLzma2 || props_size != 1) {
        return XZ_OPTIONS_ERROR;
      }
      if (p[0] > kLzma2DictSizeMax) {
        return XZ_OPTIONS_ERROR;
      }
    }
    p += props_size;
  }
  while (p < crc_field) {
    if (*p++ != 0) {
      return XZ_OPTIONS_ERROR;
    }
  }
  return XZ_OK;
}

}  // namespace
}  // namespace xz

using namespace xz;

extern "C" struct xz_dec* xz_dec_init(enum xz_mode mode, uint32_t dict_max) {
  (void)dict_max;
  if (mode != XZ_SINGLE) {
    return nullptr;
  }
  xz_dec* s = static_cast<xz_dec*>(boot_heap_alloc(static_cast<int32_t>(sizeof(xz_dec))));
  if (s == nullptr) {
    return nullptr;
  }
  s->lzma2 = static_cast<lzma2_dec*>(boot_heap_alloc(static_cast<int32_t>(sizeof(lzma2_dec))));
  if (s->lzma2 == nullptr) {
    boot_heap_free(s);
    return nullptr;
  }
  return s;
}

extern "C" void xz_dec_end(struct xz_dec* s) {
  if (s != nullptr) {
    boot_heap_free(s->lzma2);
    boot_heap_free(s);
  }
}

extern "C" enum xz_ret xz_dec_run(struct xz_dec* s, struct xz_buf* b) {
  if (s == nullptr) {
    return XZ_MEM_ERROR;
  }
  if (b == nullptr || b->in_pos > b->in_size || b->out_pos > b->out_size) {
    return XZ_BUF_ERROR;
  }
  const uint8_t* const in_start = b->in + b->in_pos;
  const uint8_t* const in_end = b->in + b->in_size;
  const uint8_t* p = in_start;

  // The output limit, cut where the address space ends so that no pointer
  // computed from it wraps ("no limit" callers pass the largest size), and
  // to PTRDIFF_MAX so that every distance between two output pointers is a
  // valid ptrdiff_t.
  uint8_t* const out_start = b->out + b->out_pos;
  size_t out_room = b->out_size - b->out_pos;
  const uintptr_t address_room = UINTPTR_MAX - reinterpret_cast<uintptr_t>(out_start);
  if (out_room > address_room) {
    out_room = address_room;
  }
  if (out_room > static_cast<size_t>(PTRDIFF_MAX)) {
    out_room = static_cast<size_t>(PTRDIFF_MAX);
  }
  uint8_t* op = out_start;
  uint8_t* const out_end = out_start + out_room;

  auto finish = [&](xz_ret ret) {
    b->in_pos += static_cast<size_t>(p - in_start);
    b->out_pos += static_cast<size_t>(op - out_start);
    return ret;
  };
  auto avail = [&]() { return static_cast<size_t>(in_end - p); };

  // Stream header: magic, two flag bytes, CRC-32 of the flags.
  for (size_t i = 0; i < sizeof kHeaderMagic; ++i) {
    if (i == avail()) {
      return finish(XZ_DATA_ERROR);
    }
    if (p[i] != kHeaderMagic[i]) {
      return finish(XZ_FORMAT_ERROR);
    }
  }
  if (avail() < kStreamHeaderSize) {
    return finish(XZ_DATA_ERROR);
  }
  if (xz_crc32(p + 6, 2, 0) != get_le32(p + 8)) {
    return finish(XZ_DATA_ERROR);
  }
  const uint32_t flag0 = p[6];
  const uint32_t flag1 = p[7];
  if (flag0 != 0 || (flag1 & 0xF0) != 0) {
    return finish(XZ_OPTIONS_ERROR);
  }
  const uint32_t check = flag1;
  if (check != kCheckNone && check != kCheckCrc32) {
    return finish(XZ_OPTIONS_ERROR);
  }
  const size_t check_size = check == kCheckCrc32 ? 4 : 0;
  p += kStreamHeaderSize;

  record_summary blocks;
  clear_summary(&blocks);
  for (;;) {
    if (avail() == 0) {
      return finish(XZ_DATA_ERROR);
    }
    if (*p == 0x00) {
      break;  // index indicator
    }
    block_header h;
    h.compressed_size = 0;
    h.uncompressed_size = 0;
    h.size = (static_cast<size_t>(*p) + 1) * 4;
    if (avail() < h.size) {
      return finish(XZ_DATA_ERROR);
    }
    xz_ret ret = parse_block_header(p, &h);
    if (ret != XZ_OK) {
      return finish(ret);
    }
    p += h.size;

    const uint8_t* const data = p;
    uint8_t* const block_out = op;
    size_t in_used = 0;
    size_t out_used = 0;
    ret = lzma2_decode_block(s->lzma2, p, in_end, &in_used, op, out_end, &out_used);
    p += in_used;
    op += out_used;
    if (ret != XZ_OK) {
      return finish(ret);
    }
    const size_t compressed = static_cast<size_t>(p - data);
    const size_t uncompressed = static_cast<size_t>(op - block_out);
    if ((h.has_compressed_size && h.compressed_size != compressed) ||
        (h.has_uncompressed_size && h.uncompressed_size != uncompressed)) {
      return finish(XZ_DATA_ERROR);
    }
    // Block padding: zeros up to a multiple of four bytes.
    for (size_t pad = (0u - (h.size + compressed)) & 3; pad != 0; --pad) {
      if (avail() == 0 || *p != 0) {
        return finish(XZ_DATA_ERROR);
      }
      ++p;
    }
    const uint32_t crc =
        block_filter_and_crc(block_out, uncompressed, h.arm_bcj, h.bcj_start_offset, check_size != 0);
    if (check_size != 0) {
      if (avail() < 4) {
        return finish(XZ_DATA_ERROR);
      }
      if (get_le32(p) != crc) {
        return finish(XZ_DATA_ERROR);
      }
      p += 4;
    }
    add_record(&blocks, h.size + compressed + check_size, uncompressed);
  }

  // Index: indicator, record count, records, padding, CRC-32.
  const uint8_t* const index_start = p;
  ++p;
  uint64_t count;
  if (!read_vli(&p, in_end, &count) || count != blocks.count) {
    return finish(XZ_DATA_ERROR);
  }
  record_summary index;
  clear_summary(&index);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded, uncompressed;
    if (!read_vli(&p, in_end, &unpadded) || !read_vli(&p, in_end, &uncompressed)) {
      return finish(XZ_DATA_ERROR);
    }
    add_record(&index, unpadded, uncompressed);
  }
  while ((p - index_start) & 3) {
    if (avail() == 0 || *p != 0) {
      return finish(XZ_DATA_ERROR);
    }
    ++p;
  }
  if (avail() < 4 || xz_crc32(index_start, static_cast<size_t>(p - index_start), 0) != get_le32(p)) {
    return finish(XZ_DATA_ERROR);
  }
  p += 4;
  if (!same_records(blocks, index)) {
    return finish(XZ_DATA_ERROR);
  }
  const uint64_t index_size = static_cast<uint64_t>(p - index_start);

  // Stream footer: CRC-32 of the next six bytes, backward size (index size
  // / 4 - 1), the header's flags again, "YZ".
  if (avail() < kStreamFooterSize) {
    return finish(XZ_DATA_ERROR);
  }
  if (p[10] != kFooterMagic[0] || p[11] != kFooterMagic[1] ||
      xz_crc32(p + 4, 6, 0) != get_le32(p) ||
      (static_cast<uint64_t>(get_le32(p + 4)) + 1) * 4 != index_size || p[8] != flag0 ||
      p[9] != flag1) {
    return finish(XZ_DATA_ERROR);
  }
  p += kStreamFooterSize;
  return finish(XZ_STREAM_END);
}
