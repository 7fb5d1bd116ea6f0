// Twofish as published: 16 rounds, q0/q1 permutations built from their 4-bit tables,
// MDS matrix over GF(2^8) mod x^8+x^6+x^5+x^3+1, RS code mod x^8+x^6+x^3+x^2+1.
#include "twofish.h"

#include <atomic>
#include <cstring>

#include "core/bytes.h"
#include "core/cpu.h"
#include "core/wipe.h"

namespace tessarin::crypto {
namespace {

// The two fixed byte permutations q0 and q1 as 256-entry tables, q[0] and q[1].
struct QTables {
    uint8_t q[2][256];
};

// Rotates a 4-bit value right by one: 0x1 becomes 0x8, 0x6 becomes 0x3.
constexpr uint8_t ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 0xF); }

// Builds each q table at compile time from its four 4-bit tables: the byte splits into high nibble
// a0 and low nibble b0, which are mixed, passed through tables 0 and 1, mixed again and passed
// through tables 2 and 3; b4 becomes the high nibble of the result and a4 the low one.
constexpr QTables makeQ() {
    constexpr uint8_t t[2][4][16] = {
        {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
         {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
         {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
         {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
        {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
         {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
         {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
         {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};
    QTables out{};
    for (int n = 0; n < 2; ++n) {
        for (int x = 0; x < 256; ++x) {
            uint8_t a0 = static_cast<uint8_t>(x >> 4), b0 = static_cast<uint8_t>(x & 0xF);
            uint8_t a1 = a0 ^ b0;
            // a0 << 3 is masked to 4 bits, so only a0's lowest bit survives the shift, in bit 3.
            uint8_t b1 = static_cast<uint8_t>((a0 ^ ror4(b0) ^ (a0 << 3)) & 0xF);
            uint8_t a2 = t[n][0][a1], b2 = t[n][1][b1];
            uint8_t a3 = a2 ^ b2;
            uint8_t b3 = static_cast<uint8_t>((a2 ^ ror4(b2) ^ (a2 << 3)) & 0xF);
            uint8_t a4 = t[n][2][a3], b4 = t[n][3][b3];
            out.q[n][x] = static_cast<uint8_t>((b4 << 4) | a4);
        }
    }
    return out;
}

// Built during compilation, so no table is computed at run time.
constexpr QTables Q = makeQ();

// Reduction polynomial of the RS code, x^8+x^6+x^3+x^2+1; RS maps each 8 key bytes to one 32-bit S
// word in twofishSetKey.
constexpr unsigned kRsPoly = 0x14D;
constexpr uint8_t RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                              {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                              {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                              {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Column j of MDS times byte y, as a little-endian word.
constexpr uint32_t mdsColumn(int j, uint8_t y) {
    uint32_t r = 0;
    // Output byte i is MDS[i][j] times y in GF(2^8), placed at bits 8i..8i+7.
    for (int i = 0; i < 4; ++i) r |= uint32_t(twofishGfMul(kTwofishMds[i][j], y, kTwofishMdsPoly)) << (8 * i);
    return r;
}

// The byte path of h for byte position j (0..3) through the key words L[0..k-1].
uint8_t hByte(int j, uint8_t y, const uint32_t* L, int k) {
    // lb(i) is byte j of key word L[i], so each byte position sees its own byte of every key word.
    auto lb = [&](int i) { return static_cast<uint8_t>(L[i] >> (8 * j)); };
    static constexpr int first4[4] = {1, 0, 0, 1};   // k = 4 stage: q1 q0 q0 q1
    static constexpr int first3[4] = {1, 1, 0, 0};   // k >= 3 stage: q1 q1 q0 q0
    static constexpr int a[4] = {0, 1, 0, 1};        // then q[a][ q[b][ q[c][y] ^ l1 ] ^ l0 ]
    static constexpr int b[4] = {0, 0, 1, 1};
    static constexpr int c[4] = {1, 0, 1, 0};
    // Key words are applied from the last down: with k = 4, L[3], L[2], L[1] and L[0] are XORed in
    // between q layers; k = 2 starts at the final line.
    if (k == 4) y = Q.q[first4[j]][y] ^ lb(3);
    if (k >= 3) y = Q.q[first3[j]][y] ^ lb(2);
    return Q.q[c[j]][Q.q[b[j]][Q.q[a[j]][y] ^ lb(1)] ^ lb(0)];
}

// Each byte of x takes its own path through hByte and the four MDS columns are XORed, giving the
// MDS product as a little-endian word.
uint32_t h(uint32_t x, const uint32_t* L, int k) {
    uint32_t r = 0;
    for (int j = 0; j < 4; ++j) r ^= mdsColumn(j, hByte(j, static_cast<uint8_t>(x >> (8 * j)), L, k));
    return r;
}

// key.s merges each key-dependent S-box with its MDS column, so g is four table lookups and three
// XORs; byte j of x indexes table j.
inline uint32_t g0(const TwofishKey& key, uint32_t x) {
    return key.s[0][x & 0xff] ^ key.s[1][(x >> 8) & 0xff] ^ key.s[2][(x >> 16) & 0xff] ^ key.s[3][x >> 24];
}
// Reads the bytes of x shifted by one position, which equals g0 of x rotated left by 8 without
// doing the rotation.
inline uint32_t g1(const TwofishKey& key, uint32_t x) {  // g(ROL(x, 8))
    return key.s[0][x >> 24] ^ key.s[1][x & 0xff] ^ key.s[2][(x >> 8) & 0xff] ^ key.s[3][(x >> 16) & 0xff];
}

struct Block {
    uint32_t a, b, c, d;
};

// Two rounds per pass so the halves never swap: the first updates c and d from a and b, the second
// a and b from c and d. Pass r uses k[8 + 2r] through k[11 + 2r], so pass 14 uses k[36..39], the
// last four.
inline void encRounds(const TwofishKey& key, Block& x) {
    const uint32_t* k = key.k;
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = g0(key, x.a), t1 = g1(key, x.b);
        x.c = core::rotr32(x.c ^ (t0 + t1 + k[8 + 2 * r]), 1);
        // The pair t0 + t1 and t0 + 2 * t1 feeds c and d; c is rotated right after its XOR, d
        // rotated left before it.
        x.d = core::rotl32(x.d, 1) ^ (t0 + 2 * t1 + k[9 + 2 * r]);
        t0 = g0(key, x.c);
        t1 = g1(key, x.d);
        x.a = core::rotr32(x.a ^ (t0 + t1 + k[10 + 2 * r]), 1);
        x.b = core::rotl32(x.b, 1) ^ (t0 + 2 * t1 + k[11 + 2 * r]);
    }
}

// Inverse of encRounds: passes run from r = 14 down to 0, each undoing the rotations in the
// opposite order.
inline void decRounds(const TwofishKey& key, Block& x) {
    const uint32_t* k = key.k;
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = g0(key, x.c), t1 = g1(key, x.d);
        x.a = core::rotl32(x.a, 1) ^ (t0 + t1 + k[10 + 2 * r]);
        x.b = core::rotr32(x.b ^ (t0 + 2 * t1 + k[11 + 2 * r]), 1);
        t0 = g0(key, x.a);
        t1 = g1(key, x.b);
        x.c = core::rotl32(x.c, 1) ^ (t0 + t1 + k[8 + 2 * r]);
        x.d = core::rotr32(x.d ^ (t0 + 2 * t1 + k[9 + 2 * r]), 1);
    }
}

// Encrypts plain block p (chained with cv) into out; input whitening K0..3, output K4..7.
inline Block encryptWords(const TwofishKey& key, Block in) {
    // Whitening uses K0..K3 before the rounds and K4..K7 after; writing c, d, a, b undoes the
    // final half swap that encRounds leaves out.
    Block x{in.a ^ key.k[0], in.b ^ key.k[1], in.c ^ key.k[2], in.d ^ key.k[3]};
    encRounds(key, x);
    return Block{x.c ^ key.k[4], x.d ^ key.k[5], x.a ^ key.k[6], x.b ^ key.k[7]};
}

inline Block decryptWords(const TwofishKey& key, Block in) {
    // Unswaps the input and removes K4..K7 in the same word order encryptWords wrote them, so
    // decryptWords(encryptWords(p)) returns p.
    Block x{in.c ^ key.k[6], in.d ^ key.k[7], in.a ^ key.k[4], in.b ^ key.k[5]};
    decRounds(key, x);
    return Block{x.a ^ key.k[0], x.b ^ key.k[1], x.c ^ key.k[2], x.d ^ key.k[3]};
}

// Words are little-endian, with byte 0 in the low byte of a.
inline Block loadBlock(const uint8_t* p) {
    return Block{core::getLE32(p), core::getLE32(p + 4), core::getLE32(p + 8), core::getLE32(p + 12)};
}
inline void storeBlock(uint8_t* p, const Block& b) {
    core::putLE32(p, b.a);
    core::putLE32(p + 4, b.b);
    core::putLE32(p + 8, b.c);
    core::putLE32(p + 12, b.d);
}

// N sectors side by side: the rounds of independent chains overlap in the CPU.
template <int N>
void encLanes(const TwofishKey& key, uint8_t* data) {
    // Each lane is one 512-byte sector at stride 512, encrypted as 32 blocks chained from a zero
    // value, so lanes never depend on each other.
    Block cv[N] = {};
    for (int j = 0; j < 32; ++j) {
        Block x[N];
        for (int l = 0; l < N; ++l) {
            const Block p = loadBlock(data + 512 * l + 16 * j);
            // Plaintext, previous cipher block and input whitening are XORed in one step.
            x[l] = Block{p.a ^ cv[l].a ^ key.k[0], p.b ^ cv[l].b ^ key.k[1], p.c ^ cv[l].c ^ key.k[2],
                         p.d ^ cv[l].d ^ key.k[3]};
        }
        const uint32_t* k = key.k;
        for (int r = 0; r < 16; r += 2) {
            for (int l = 0; l < N; ++l) {
                uint32_t t0 = g0(key, x[l].a), t1 = g1(key, x[l].b);
                x[l].c = core::rotr32(x[l].c ^ (t0 + t1 + k[8 + 2 * r]), 1);
                x[l].d = core::rotl32(x[l].d, 1) ^ (t0 + 2 * t1 + k[9 + 2 * r]);
            }
            for (int l = 0; l < N; ++l) {
                uint32_t t0 = g0(key, x[l].c), t1 = g1(key, x[l].d);
                x[l].a = core::rotr32(x[l].a ^ (t0 + t1 + k[10 + 2 * r]), 1);
                x[l].b = core::rotl32(x[l].b, 1) ^ (t0 + 2 * t1 + k[11 + 2 * r]);
            }
        }
        for (int l = 0; l < N; ++l) {
            // The stored cipher block is also that lane's next chaining value.
            cv[l] = Block{x[l].c ^ key.k[4], x[l].d ^ key.k[5], x[l].a ^ key.k[6], x[l].b ^ key.k[7]};
            storeBlock(data + 512 * l + 16 * j, cv[l]);
        }
    }
}

// Blocks per decLanes group; the 32 blocks of a sector must be a multiple of it, giving 8 groups
// of 4.
constexpr int kDecLanes = 4;

// N consecutive blocks of one chain; prev is the cipher block before the first.
template <int N>
void decLanes(const TwofishKey& key, uint8_t* p, Block& prev) {
    // All N blocks are decrypted first and only then XORed with their predecessors from c or prev;
    // c keeps copies because the in-place store overwrites the ciphertext.
    Block c[N], x[N];
    for (int l = 0; l < N; ++l) {
        c[l] = loadBlock(p + 16 * l);
        x[l] = Block{c[l].c ^ key.k[6], c[l].d ^ key.k[7], c[l].a ^ key.k[4], c[l].b ^ key.k[5]};
    }
    const uint32_t* k = key.k;
    for (int r = 14; r >= 0; r -= 2) {
        for (int l = 0; l < N; ++l) {
            uint32_t t0 = g0(key, x[l].c), t1 = g1(key, x[l].d);
            x[l].a = core::rotl32(x[l].a, 1) ^ (t0 + t1 + k[10 + 2 * r]);
            x[l].b = core::rotr32(x[l].b ^ (t0 + 2 * t1 + k[11 + 2 * r]), 1);
        }
        for (int l = 0; l < N; ++l) {
            uint32_t t0 = g0(key, x[l].a), t1 = g1(key, x[l].b);
            x[l].c = core::rotl32(x[l].c, 1) ^ (t0 + t1 + k[8 + 2 * r]);
            x[l].d = core::rotr32(x[l].d ^ (t0 + 2 * t1 + k[9 + 2 * r]), 1);
        }
    }
    for (int l = 0; l < N; ++l) {
        const Block& pv = l == 0 ? prev : c[l - 1];
        storeBlock(p + 16 * l, Block{x[l].a ^ key.k[0] ^ pv.a, x[l].b ^ key.k[1] ^ pv.b,
                                     x[l].c ^ key.k[2] ^ pv.c, x[l].d ^ key.k[3] ^ pv.d});
    }
    // The group's last cipher block chains into the next group's first block.
    prev = c[N - 1];
}

}  // namespace

// Bytes beyond 32 are dropped and shorter keys zero-padded: up to 16 bytes give k = 2, up to 24
// give k = 3, else 4, so a 20-byte key runs as 24 bytes. Fills 40 subkey words, the 4
// key-dependent S-boxes and the combined g tables.
void twofishSetKey(TwofishKey& key, const uint8_t* bytes, size_t length) noexcept {
    uint8_t kb[32] = {};
    if (length > 32) length = 32;
    std::memcpy(kb, bytes, length);
    const int k = length <= 16 ? 2 : length <= 24 ? 3 : 4;
    uint32_t me[4] = {}, mo[4] = {}, sv[4] = {};
    for (int i = 0; i < k; ++i) {
        // From each 8-byte group i, the even key word goes to me and the odd one to mo.
        me[i] = core::getLE32(kb + 8 * i);
        mo[i] = core::getLE32(kb + 8 * i + 4);
        uint32_t s = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t acc = 0;
            // RS times the 8 bytes of group i gives the four bytes of one S word.
            for (int c = 0; c < 8; ++c) acc ^= twofishGfMul(RS[r][c], kb[8 * i + c], kRsPoly);
            s |= uint32_t(acc) << (8 * r);
        }
        sv[k - 1 - i] = s;  // the S words are used in reverse order
    }
    constexpr uint32_t rho = 0x01010101;
    // Subkey pair i: A is h of the even index 2i repeated in each byte, B that of the odd index 2i
    // + 1, rotated by 8; i = 1 uses 0x02020202 and 0x03030303.
    for (int i = 0; i < 20; ++i) {
        const uint32_t A = h(2 * i * rho, me, k);
        const uint32_t B = core::rotl32(h((2 * i + 1) * rho, mo, k), 8);
        key.k[2 * i] = A + B;
        key.k[2 * i + 1] = core::rotl32(A + 2 * B, 9);
    }
    // Filled for every byte value so encryption needs only lookups: sbox keeps the raw S-box
    // bytes, s the MDS-multiplied words read by g0 and g1.
    for (int j = 0; j < 4; ++j) {
        for (int x = 0; x < 256; ++x) {
            key.sbox[j][x] = hByte(j, static_cast<uint8_t>(x), sv, k);
            key.s[j][x] = mdsColumn(j, key.sbox[j][x]);
        }
    }
    core::secureWipe(kb, sizeof kb);
    core::secureWipe(me, sizeof me);
    core::secureWipe(mo, sizeof mo);
    core::secureWipe(sv, sizeof sv);
}

void twofishEncryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
    storeBlock(out, encryptWords(key, loadBlock(in)));
}

void twofishDecryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
    storeBlock(out, decryptWords(key, loadBlock(in)));
}

// One chain over blocks * 16 bytes from a zero chaining value, unlike the sector calls, which
// restart every 512 bytes.
void twofishEncryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept {
    Block cv{0, 0, 0, 0};
    for (size_t b = 0; b < blocks; ++b) {
        const Block p = loadBlock(data + 16 * b);
        cv = encryptWords(key, Block{p.a ^ cv.a, p.b ^ cv.b, p.c ^ cv.c, p.d ^ cv.d});
        storeBlock(data + 16 * b, cv);
    }
}

// Each plaintext is the decrypted block XOR the previous cipher block, kept in cv before the
// in-place store.
void twofishDecryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept {
    Block cv{0, 0, 0, 0};
    for (size_t b = 0; b < blocks; ++b) {
        const Block c = loadBlock(data + 16 * b);
        const Block p = decryptWords(key, c);
        storeBlock(data + 16 * b, Block{p.a ^ cv.a, p.b ^ cv.b, p.c ^ cv.c, p.d ^ cv.d});
        cv = c;
    }
}

// The SIMD paths return how many sectors they handled; portable code finishes the rest, four at a
// time while possible, then one by one. Builds other than x86-64 send all sectors the portable
// way.
void twofishEncryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept {
    size_t s = 0;
#if defined(__x86_64__)
    const TwofishPath path = twofishActivePath();
    if (path == TwofishPath::Avx512) s = tf_avx512::encryptSectors(key, data, count);
    // The sectors left over from 16 at a time go 8 at a time where gathers are fast.
    if (path == TwofishPath::Avx2 || (path == TwofishPath::Avx512 && core::cpuFeatures().fastGather))
        s += tf_avx2::encryptSectors(key, data + 512 * s, count - s);
#endif
    for (; s + 4 <= count; s += 4) encLanes<4>(key, data + 512 * s);
    for (; s < count; ++s) encLanes<1>(key, data + 512 * s);
}

void twofishDecryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept {
#if defined(__x86_64__)
    // Both SIMD paths handle all count sectors and return; only the portable path reaches the loop
    // below.
    switch (twofishActivePath()) {
        case TwofishPath::Avx512: tf_avx512::decryptSectors(key, data, count); return;
        case TwofishPath::Avx2: tf_avx2::decryptSectors(key, data, count); return;
        case TwofishPath::Portable: break;
    }
#endif
    // Decryption within a chain is parallel: several blocks of a sector go side by side.
    for (size_t s = 0; s < count; ++s) {
        uint8_t* p = data + 512 * s;
        Block prev{0, 0, 0, 0};
        // kDecLanes blocks at a time, prev carrying the chaining value between groups and reset to
        // zero for each sector.
        for (int j = 0; j < 32; j += kDecLanes) decLanes<kDecLanes>(key, p + 16 * j, prev);
    }
}

namespace {

// Whether the processor has the features a path needs; any path besides the two SIMD ones counts
// as supported.
bool supported(TwofishPath path) {
    const core::CpuFeatures& cpu = core::cpuFeatures();
    switch (path) {
        case TwofishPath::Avx512: return cpu.avx512f && cpu.avx512bw && cpu.avx512vl && cpu.avx512vbmi && cpu.gfni;
        case TwofishPath::Avx2: return cpu.avx2;
        default: return true;
    }
}

// The AVX2 path rests on gathers: where they are slow it loses to the portable path's
// plain lookups (measured on AMD Zen 5: 0.7 of its speed), so it is preferred only where
// gathers are fast; it can still be selected on every AVX2 processor.
TwofishPath detectBest() {
    if (supported(TwofishPath::Avx512)) return TwofishPath::Avx512;
    return supported(TwofishPath::Avx2) && core::cpuFeatures().fastGather ? TwofishPath::Avx2 : TwofishPath::Portable;
}

// Detected once at static initialisation; gActive starts there and changes only through
// twofishSelectPath.
const TwofishPath kBest = detectBest();
std::atomic<TwofishPath> gActive{kBest};

}  // namespace

TwofishPath twofishBestPath() noexcept { return kBest; }
// Relaxed ordering: only the path value itself is atomic, with no ordering against other memory.
TwofishPath twofishActivePath() noexcept { return gActive.load(std::memory_order_relaxed); }
// Steps to the next lower enum value until supported() accepts one, then stores and returns it, so
// callers can see whether they got the path they asked for.
TwofishPath twofishSelectPath(TwofishPath wanted) noexcept {
    TwofishPath p = wanted;
    while (!supported(p)) p = static_cast<TwofishPath>(static_cast<int>(p) - 1);
    gActive.store(p, std::memory_order_relaxed);
    return p;
}

}  // namespace tessarin::crypto
