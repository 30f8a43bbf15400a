// Hand-built device-tree blobs, token by token, for fixtures that dtc would
// never write: damaged headers, blocks, tokens, names and strings.
#ifndef TESTS_FDT_BLOB_BUILDER_H
#define TESTS_FDT_BLOB_BUILDER_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fdt_test {

// Writes in place and does not grow the vector, so offset + 3 must already lie inside it. Shifting
// the value rather than copying it gives the same bytes on a host of either byte order: 0xd00dfeed
// becomes d0 0d fe ed.
inline void put_be32(std::vector<uint8_t>& b, size_t offset, uint32_t value)
{
    b[offset] = static_cast<uint8_t>(value >> 24);
    b[offset + 1] = static_cast<uint8_t>(value >> 16);
    b[offset + 2] = static_cast<uint8_t>(value >> 8);
    b[offset + 3] = static_cast<uint8_t>(value);
}

inline uint32_t get_be32(const std::vector<uint8_t>& b, size_t offset)
{
    return (uint32_t{b[offset]} << 24) | (uint32_t{b[offset + 1]} << 16) | (uint32_t{b[offset + 2]} << 8) |
           b[offset + 3];
}

// Header word offsets.
constexpr size_t hdr_magic = 0, hdr_totalsize = 4, hdr_off_dt_struct = 8, hdr_off_dt_strings = 12,
                 hdr_off_mem_rsvmap = 16, hdr_version = 20, hdr_last_comp_version = 24,
                 hdr_size_dt_strings = 32, hdr_size_dt_struct = 36;

// The structure and strings blocks grow separately until build() joins them. No call checks
// nesting, order or lengths, so a fixture can hold unbalanced nodes or lack its end token; build()
// adds none, and a well-formed tree needs end() called last.
struct blob_builder {
    std::vector<uint8_t> structure;
    std::vector<uint8_t> strings;
    std::vector<std::pair<uint64_t, uint64_t>> reservations;
    uint32_t version = 17;
    uint32_t last_comp_version = 16;

    blob_builder& word(uint32_t w)
    {
        structure.resize(structure.size() + 4);
        put_be32(structure, structure.size() - 4, w);
        return *this;
    }
    blob_builder& bytes(const std::string& b)
    {
        structure.insert(structure.end(), b.begin(), b.end());
        return *this;
    }
    blob_builder& pad()
    {
        // Aligning within the vector also aligns within the blob, because build() starts this
        // block at 56 plus 16 per reservation, a multiple of 4.
        while (structure.size() % 4)
            structure.push_back(0);
        return *this;
    }
    blob_builder& begin_node(const std::string& name)
    {
        // The name cpus takes 4 bytes of token, 5 with its NUL and 3 of padding, 12 in all.
        return word(1).bytes(name).bytes(std::string(1, '\0')).pad();
    }
    blob_builder& end_node() { return word(2); }
    blob_builder& nop() { return word(4); }
    blob_builder& end() { return word(9); }

    // The name's offset in the strings block (added when new).
    uint32_t name_offset(const std::string& name)
    {
        std::string all(strings.begin(), strings.end());
        // The search includes the NUL, and a hit counts when it starts an entry: with a-reg stored
        // at 0, reg is found at 2 behind a dash and gets its own entry at 6.
        size_t at = all.find(name + '\0');
        if (at != std::string::npos && (at == 0 || all[at - 1] == '\0'))
            return static_cast<uint32_t>(at);
        strings.insert(strings.end(), name.begin(), name.end());
        strings.push_back(0);
        return static_cast<uint32_t>(strings.size() - name.size() - 1);
    }
    blob_builder& prop_raw(uint32_t len, uint32_t nameoff, const std::string& value)
    {
        // The length and name offset are written as given, and padding follows the value's real
        // size, so a token can claim more bytes than it has.
        return word(3).word(len).word(nameoff).bytes(value).pad();
    }
    blob_builder& prop(const std::string& name, const std::string& value)
    {
        return prop_raw(static_cast<uint32_t>(value.size()), name_offset(name), value);
    }

    // Header, reservation block (with its terminator), structure block,
    // strings block, in that order.
    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> b(40);
        size_t rsv = b.size();
        for (auto [address, size] : reservations) {
            b.resize(b.size() + 16);
            put_be32(b, b.size() - 16, static_cast<uint32_t>(address >> 32));
            put_be32(b, b.size() - 12, static_cast<uint32_t>(address));
            put_be32(b, b.size() - 8, static_cast<uint32_t>(size >> 32));
            put_be32(b, b.size() - 4, static_cast<uint32_t>(size));
        }
        // Growing the vector fills with zeros, which makes the terminating entry; with one
        // reservation the structure block then starts at 40 + 16 + 16 = 72.
        b.resize(b.size() + 16);
        size_t st = b.size();
        b.insert(b.end(), structure.begin(), structure.end());
        size_t str = b.size();
        b.insert(b.end(), strings.begin(), strings.end());
        put_be32(b, hdr_magic, 0xd00dfeed);
        put_be32(b, hdr_totalsize, static_cast<uint32_t>(b.size()));
        put_be32(b, hdr_off_dt_struct, static_cast<uint32_t>(st));
        put_be32(b, hdr_off_dt_strings, static_cast<uint32_t>(str));
        put_be32(b, hdr_off_mem_rsvmap, static_cast<uint32_t>(rsv));
        put_be32(b, hdr_version, version);
        put_be32(b, hdr_last_comp_version, last_comp_version);
        put_be32(b, hdr_size_dt_strings, static_cast<uint32_t>(strings.size()));
        put_be32(b, hdr_size_dt_struct, static_cast<uint32_t>(structure.size()));
        return b;
    }
};

// A copy of the blob in a heap block of exactly its size, so that the
// address sanitizer reports any read past its end.
struct exact_copy {
    std::unique_ptr<uint8_t[]> data;
    size_t size;

    // An empty blob still gets one byte, so there is a block to point at, while size stays 0.
    explicit exact_copy(const std::vector<uint8_t>& blob)
        : data(new uint8_t[blob.empty() ? 1 : blob.size()]), size(blob.size())
    {
        if (!blob.empty())
            std::memcpy(data.get(), blob.data(), blob.size());
    }
    const void* get() const { return data.get(); }
};

}

#endif
