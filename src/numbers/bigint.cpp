// Native arbitrary-precision integer arithmetic.
#include "numbers/bigint.h"

#include "numbers/messages.h"
#include "host/console.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorle::big {

namespace {

// Computes on whole numbers held as limb vectors plus a sign: sums, products, quotients, shifts,
// greatest common divisors and bitwise functions. The Mag routines see magnitudes only and rely on
// trimmed input, since comparison goes by length and division needs a nonzero top limb. The Int
// arithmetic works out signs, hands the magnitudes down and lets fix_sign keep zero non-negative.
// mul_mag and divmod_mag wrap the raw algorithms and turn a failed allocation into a signalled
// error. A Divisor replaces long division by multiplications with a reciprocal that it builds on
// first need and keeps.
constexpr uint64_t BASE = uint64_t{1} << 32;

// r[0 .. na+nb) = a * b, schoolbook.
void mul_school(const Limb* a, size_t na, const Limb* b, size_t nb, Limb* r) {
  // Row j is the first to write r[j + na], so when a zero limb of b skips its row that limb must
  // already be zero.
  std::fill(r, r + na + nb, 0);
  for (size_t j = 0; j < nb; ++j) {
    uint64_t bj = b[j];
    if (bj == 0) continue;
    uint64_t carry = 0;
    Limb* rj = r + j;
    for (size_t i = 0; i < na; ++i) {
      // This cannot overflow: (2^32 - 1)^2 + 2 (2^32 - 1) is exactly 2^64 - 1.
      uint64_t t = static_cast<uint64_t>(a[i]) * bj + rj[i] + carry;
      rj[i] = static_cast<Limb>(t);
      carry = t >> 32;
    }
    rj[na] = static_cast<Limb>(carry);
  }
}

// r[0..n) += a[0..na), na <= n; the carry runs on up to n.
void add_into(Limb* r, size_t n, const Limb* a, size_t na) {
  uint64_t carry = 0;
  size_t i = 0;
  for (; i < na; ++i) {
    uint64_t t = static_cast<uint64_t>(r[i]) + a[i] + carry;
    r[i] = static_cast<Limb>(t);
    carry = t >> 32;
  }
  // A carry left after r[n - 1] is dropped, so r must have room for the whole sum.
  for (; carry && i < n; ++i) {
    uint64_t t = static_cast<uint64_t>(r[i]) + carry;
    r[i] = static_cast<Limb>(t);
    carry = t >> 32;
  }
}

// r[0..n) -= a[0..na); the result must not go negative.
void sub_into(Limb* r, size_t n, const Limb* a, size_t na) {
  uint64_t borrow = 0;
  size_t i = 0;
  for (; i < na; ++i) {
    uint64_t t = static_cast<uint64_t>(r[i]) - a[i] - borrow;
    r[i] = static_cast<Limb>(t);
    // A negative difference wraps to a 64-bit value with a nonzero high half: 0 - 1 stores
    // 0xFFFFFFFF and sets borrow to 1.
    borrow = (t >> 32) ? 1 : 0;
  }
  for (; borrow && i < n; ++i) {
    uint64_t t = static_cast<uint64_t>(r[i]) - borrow;
    r[i] = static_cast<Limb>(t);
    borrow = (t >> 32) ? 1 : 0;
  }
}

size_t significant(const Limb* a, size_t n) {
  while (n > 0 && a[n - 1] == 0) --n;
  return n;
}

// r[0 .. na+nb) = a * b with na >= nb >= 1.
void mul_rec(const Limb* a, size_t na, const Limb* b, size_t nb, Limb* r) {
  // Ends the recursion. It also takes nb = 0, which the split below passes when one of its half
  // sums is zero.
  if (nb < KARATSUBA_THRESHOLD) {
    mul_school(a, na, b, nb, r);
    return;
  }
  if (na >= 2 * nb) {
    // Unbalanced: a in pieces of nb limbs, each multiplied with b.
    std::fill(r, r + na + nb, 0);
    std::vector<Limb> t(2 * nb);
    for (size_t off = 0; off < na; off += nb) {
      // The last piece may be short, and the operands then swap to keep the longer one first: na =
      // 100, nb = 45 gives pieces of 45, 45 and 10.
      size_t len = std::min(nb, na - off);
      if (len >= nb)
        mul_rec(a + off, len, b, nb, t.data());
      else
        mul_rec(b, nb, a + off, len, t.data());
      add_into(r + off, na + nb - off, t.data(), len + nb);
    }
    return;
  }
  // a = a1 B^h + a0, b = b1 B^h + b0 with h < nb <= na.
  size_t h = na / 2;
  // Since na < 2 nb here, b1 has at least one limb: na = 89, nb = 45 gives h = 44, na1 = 45 and
  // nb1 = 1.
  const Limb *a0 = a, *a1 = a + h, *b0 = b, *b1 = b + h;
  size_t na1 = na - h, nb1 = nb - h;
  std::fill(r, r + na + nb, 0);
  // z0 = a0 b0 into r[0, 2h), z2 = a1 b1 into r[2h, na+nb).
  size_t na0 = significant(a0, h), nb0 = significant(b0, h);
  std::vector<Limb> z0(2 * h, 0);
  // A low half can have zero high limbs or be zero altogether; in the latter case z0 just keeps
  // its zero fill.
  if (na0 && nb0) {
    if (na0 >= nb0)
      mul_rec(a0, na0, b0, nb0, z0.data());
    else
      mul_rec(b0, nb0, a0, na0, z0.data());
  }
  std::vector<Limb> z2(na1 + nb1);
  if (na1 >= nb1)
    mul_rec(a1, na1, b1, nb1, z2.data());
  else
    mul_rec(b1, nb1, a1, na1, z2.data());
  // sa = a0 + a1, sb = b0 + b1.
  std::vector<Limb> sa(na1 + 1, 0), sb(std::max(h, nb1) + 1, 0);
  std::copy(a1, a1 + na1, sa.begin());
  add_into(sa.data(), sa.size(), a0, h);
  std::copy(b0, b0 + h, sb.begin());
  add_into(sb.data(), sb.size(), b1, nb1);
  size_t nsa = significant(sa.data(), sa.size()), nsb = significant(sb.data(), sb.size());
  std::vector<Limb> z1(sa.size() + sb.size(), 0);
  if (nsa >= nsb)
    mul_rec(sa.data(), nsa, sb.data(), nsb, z1.data());
  else
    mul_rec(sb.data(), nsb, sa.data(), nsa, z1.data());
  // (a0 + a1)(b0 + b1) contains a0 b0, a1 b1 and both cross products, so taking off z0 and z2
  // leaves the middle term and never goes negative. Three recursive products thus do the work of
  // four.
  sub_into(z1.data(), z1.size(), z0.data(), z0.size());
  sub_into(z1.data(), z1.size(), z2.data(), z2.size());
  std::copy(z0.begin(), z0.end(), r);
  std::copy(z2.begin(), z2.end(), r + 2 * h);
  // The buffer of z1 can be longer than the room above r + h: na = 89, nb = 45 gives 46 + 45 = 91
  // limbs against 90. The value itself fits, so only its significant limbs are added.
  size_t n1 = significant(z1.data(), z1.size());
  add_into(r + h, na + nb - h, z1.data(), n1);
}

}  // namespace

// The work buffers of multiplication, division and text conversion come
// from the C++ heap; when it refuses, the operation signals an error.
[[noreturn]] void no_memory() { signal_error(nummsg::bignum_no_memory); }

void check_size(size_t limbs) {
  if (limbs > MAX_LIMBS) signal_error(msg::insufficient_string_space);
}

int compare_mag(const Mag& a, const Mag& b) {
  // Length decides first, which is right only for trimmed operands: {5, 0} would rank above {7}.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Mag add_mag(const Mag& a, const Mag& b) {
  const Mag& l = a.size() >= b.size() ? a : b;
  const Mag& s = a.size() >= b.size() ? b : a;
  // The extra limb takes the final carry. The size limit is tested after trimming, so an unused
  // extra limb does not count against it.
  Mag r(l.size() + 1);
  uint64_t carry = 0;
  size_t i = 0;
  for (; i < s.size(); ++i) {
    uint64_t t = static_cast<uint64_t>(l[i]) + s[i] + carry;
    r[i] = static_cast<Limb>(t);
    carry = t >> 32;
  }
  for (; i < l.size(); ++i) {
    uint64_t t = static_cast<uint64_t>(l[i]) + carry;
    r[i] = static_cast<Limb>(t);
    carry = t >> 32;
  }
  r[i] = static_cast<Limb>(carry);
  trim(r);
  check_size(r.size());
  return r;
}

Mag sub_mag(const Mag& a, const Mag& b) {
  Mag r(a);
  sub_into(r.data(), r.size(), b.data(), b.size());
  // The difference can be shorter than a: {0, 1} - {1} leaves {0xFFFFFFFF, 0} before the trim.
  trim(r);
  return r;
}

Mag mul_mag(const Mag& a, const Mag& b) {
  if (a.empty() || b.empty()) return Mag();
  // The product has either this many limbs or one more. Testing the lower count refuses an
  // oversized product before the work; the check after the trim catches the extra limb.
  check_size(a.size() + b.size() - 1);
  Mag r;
  try {
    r.resize(a.size() + b.size());
    if (a.size() >= b.size())
      mul_rec(a.data(), a.size(), b.data(), b.size(), r.data());
    else
      mul_rec(b.data(), b.size(), a.data(), a.size(), r.data());
  } catch (std::bad_alloc&) {
    no_memory();
  }
  trim(r);
  check_size(r.size());
  return r;
}

Limb divmod_small(Mag& a, Limb d) {
  uint64_t rem = 0;
  for (size_t i = a.size(); i-- > 0;) {
    // rem < d holds at each step, so cur / d is below 2^32 and fits a limb.
    uint64_t cur = (rem << 32) | a[i];
    a[i] = static_cast<Limb>(cur / d);
    rem = cur % d;
  }
  trim(a);
  return static_cast<Limb>(rem);
}

void mul_add_small(Mag& a, Limb m, Limb add) {
  // The addend enters as the first carry, so an empty a becomes {add}, or stays empty when add is
  // 0.
  uint64_t carry = add;
  for (auto& limb : a) {
    uint64_t t = static_cast<uint64_t>(limb) * m + carry;
    limb = static_cast<Limb>(t);
    carry = t >> 32;
  }
  if (carry) a.push_back(static_cast<Limb>(carry));
}

void divmod_mag(const Mag& u, const Mag& v, Mag& q, Mag& r) {
  try {
    divmod_knuth(u, v, q, r);
  } catch (std::bad_alloc&) {
    no_memory();
  }
}

void divmod_knuth(const Mag& u, const Mag& v, Mag& q, Mag& r) {
  // On each path q and r are assigned only after the last read of u and v, so either may be the
  // same object as an operand.
  if (compare_mag(u, v) < 0) {
    r = u;
    q.clear();
    return;
  }
  const size_t n = v.size(), m = u.size();
  if (n == 1) {
    Mag quotient(u);
    Limb rem = divmod_small(quotient, v[0]);
    q = std::move(quotient);
    r.clear();
    if (rem) r.push_back(rem);
    return;
  }
  // Knuth's algorithm D: normalise so that the divisor's top limb has its
  // top bit set, then find one quotient limb per step from a two-limb
  // estimate corrected by the divisor's second limb.
  const int s = __builtin_clz(v[n - 1]);
  // un has one limb more than u for the bits shifted out at the top. The separate cases for s = 0
  // are needed because shifting a 32-bit limb by 32 is undefined.
  Mag vn(n), un(m + 1);
  for (size_t i = n - 1; i > 0; --i)
    vn[i] = s ? (v[i] << s) | (v[i - 1] >> (32 - s)) : v[i];
  vn[0] = v[0] << s;
  un[m] = s ? u[m - 1] >> (32 - s) : 0;
  for (size_t i = m - 1; i > 0; --i)
    un[i] = s ? (u[i] << s) | (u[i - 1] >> (32 - s)) : u[i];
  un[0] = u[0] << s;
  Mag quotient(m - n + 1, 0);
  const uint64_t vtop = vn[n - 1], vnext = vn[n - 2];
  for (size_t j = m - n + 1; j-- > 0;) {
    uint64_t num = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
    uint64_t qhat = num / vtop;
    uint64_t rhat = num % vtop;
    // The estimate is never too small, so it is only lowered. Testing qhat >= BASE first keeps
    // qhat * vnext within 64 bits; once rhat reaches BASE the second test can no longer hold, and
    // rhat << 32 would overflow.
    while (qhat >= BASE || qhat * vnext > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vtop;
      if (rhat >= BASE) break;
    }
    uint64_t borrow = 0, carry = 0;
    for (size_t i = 0; i < n; ++i) {
      // Subtracts qhat * vn from the window of un starting at j in one pass: carry belongs to the
      // product, borrow to the difference.
      uint64_t p = qhat * vn[i] + carry;
      carry = p >> 32;
      uint64_t t = static_cast<uint64_t>(un[i + j]) - (p & 0xFFFFFFFFu) - borrow;
      un[i + j] = static_cast<Limb>(t);
      borrow = (t >> 32) ? 1 : 0;
    }
    uint64_t t = static_cast<uint64_t>(un[j + n]) - carry - borrow;
    un[j + n] = static_cast<Limb>(t);
    // A borrow out of the top limb means qhat was still one too large. Adding vn back once repairs
    // the window, and the last carry cancels the borrow by wrapping.
    if (t >> 32) {
      --qhat;
      uint64_t c = 0;
      for (size_t i = 0; i < n; ++i) {
        uint64_t w = static_cast<uint64_t>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<Limb>(w);
        c = w >> 32;
      }
      un[j + n] = static_cast<Limb>(un[j + n] + c);
    }
    quotient[j] = static_cast<Limb>(qhat);
  }
  // The low n limbs of un now hold the remainder times 2^s, so it is shifted back.
  Mag rem(n);
  for (size_t i = 0; i + 1 < n; ++i)
    rem[i] = s ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
  rem[n - 1] = un[n - 1] >> s;
  trim(quotient);
  trim(rem);
  q = std::move(quotient);
  r = std::move(rem);
}

namespace {

Mag power_of_base(size_t limbs) {
  Mag m(limbs + 1, 0);
  m[limbs] = 1;
  return m;
}

// floor(B^(2m) / p) for p of m limbs whose top bit is set.  The reciprocal
// of the top half, scaled, is accurate to about half the limbs; one Newton
// step x + x (B^(2m) - p x) / B^(2m) makes the error a few units, and the
// remainder test corrects those.
Mag reciprocal(const Mag& p, size_t threshold) {
  const size_t m = p.size();
  if (m <= threshold) {
    Mag q, r;
    divmod_knuth(power_of_base(2 * m), p, q, r);
    return q;
  }
  const size_t h = (m + 1) / 2;
  // With top B^(m-h) standing in for p, B^(2m) / p is about B^(2h) / top times B^(m-h), hence the
  // left shift by m - h limbs. The highest limb of top is that of p, so its top bit is set as the
  // recursive call requires.
  Mag top(p.end() - static_cast<std::ptrdiff_t>(h), p.end());
  Int x;
  x.mag = shift_left_mag(reciprocal(top, threshold), 32 * (m - h));
  Int d;
  d.mag = p;
  Int b;
  b.mag = power_of_base(2 * m);
  // The error is signed: leaving out the low limbs of p tends to make x too large, and then d x
  // exceeds B^(2m).
  Int e = sub(b, mul(d, x));
  x = add(x, ash(mul(x, e), -static_cast<int64_t>(64 * m)));
  Int rem = sub(b, mul(d, x));
  const Int one = from_int64(1);
  // rem stays equal to B^(2m) - p x while x moves. This loop comes first because the next one
  // compares magnitudes and ignores the sign.
  while (rem.neg) {
    x = sub(x, one);
    rem = add(rem, d);
  }
  while (compare_mag(rem.mag, p) >= 0) {
    x = add(x, one);
    rem = sub(rem, d);
  }
  return x.mag;
}

}  // namespace

Divisor::Divisor(const Mag& d, size_t threshold) : d_(d), threshold_(threshold) {
  // An empty norm_ is what tells divmod to use Knuth's method.
  if (d.size() <= threshold) return;
  shift_ = __builtin_clz(d.back());
  norm_ = shift_left_mag(d, static_cast<uint64_t>(shift_));
}

void Divisor::divmod(const Mag& x, Mag& q, Mag& r) const {
  const size_t m = norm_.size();
  if (norm_.empty() || x.size() > 2 * m) {
    divmod_mag(x, d_, q, r);
    return;
  }
  Mag xn = shift_left_mag(x, static_cast<uint64_t>(shift_));
  // Normalising can push x into one more limb, beyond the 2m limbs the reciprocal serves.
  if (xn.size() > 2 * m) {
    divmod_mag(x, d_, q, r);
    return;
  }
  if (inv_.empty()) inv_ = reciprocal(norm_, threshold_);
  // q0 = floor(xn inv / B^(2m)) is at most two below the quotient.
  Mag q0 = shift_right_mag(mul_mag(xn, inv_), 64 * m);
  // inv_ and q0 are both rounded down, so q0 never exceeds the quotient and this subtraction
  // cannot go negative.
  Mag r0 = sub_mag(xn, mul_mag(q0, norm_));
  while (compare_mag(r0, norm_) >= 0) {
    r0 = sub_mag(r0, norm_);
    q0 = add_mag(q0, Mag{1});
  }
  q = std::move(q0);
  // Scaling dividend and divisor by 2^shift_ leaves the quotient alone but scales the remainder,
  // so only r is shifted back.
  r = shift_right_mag(r0, static_cast<uint64_t>(shift_));
}

Mag shift_left_mag(const Mag& a, uint64_t bits) {
  if (a.empty()) return Mag();
  uint64_t limbs = bits / 32;
  int b = static_cast<int>(bits % 32);
  // The limb count is capped before the addition, so an enormous shift is refused instead of
  // wrapping to a small sum.
  check_size(static_cast<size_t>(std::min<uint64_t>(limbs, MAX_LIMBS + 1)) + a.size());
  Mag r(a.size() + limbs + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    // Each limb spreads over two: {0x80000001} shifted by 33 has limbs = 1 and b = 1, w =
    // 0x100000002, and the result is {0, 2, 1}.
    uint64_t w = static_cast<uint64_t>(a[i]) << b;
    r[i + limbs] |= static_cast<Limb>(w);
    r[i + limbs + 1] = static_cast<Limb>(w >> 32);
  }
  trim(r);
  check_size(r.size());
  return r;
}

Mag shift_right_mag(const Mag& a, uint64_t bits, bool* lost) {
  uint64_t limbs = bits / 32;
  int b = static_cast<int>(bits % 32);
  if (lost) {
    bool any = false;
    // Settled before the early return below, so shifting out the whole number still reports its 1
    // bits.
    for (size_t i = 0; i < a.size() && i < limbs; ++i)
      if (a[i]) any = true;
    if (!any && b && limbs < a.size() && (a[limbs] & ((Limb{1} << b) - 1))) any = true;
    *lost = any;
  }
  if (limbs >= a.size()) return Mag();
  Mag r(a.size() - limbs);
  for (size_t i = 0; i < r.size(); ++i) {
    uint64_t lo = a[i + limbs];
    uint64_t hi = i + limbs + 1 < a.size() ? a[i + limbs + 1] : 0;
    r[i] = static_cast<Limb>(((hi << 32) | lo) >> b);
  }
  trim(r);
  return r;
}

uint64_t bit_length(const Mag& a) {
  if (a.empty()) return 0;
  // Relies on a nonzero top limb: {0, 1} gives 32 + (32 - 31) = 33.
  return 32 * (a.size() - 1) + (32 - __builtin_clz(a.back()));
}

uint64_t popcount(const Mag& a) {
  uint64_t n = 0;
  for (Limb l : a) n += static_cast<uint64_t>(__builtin_popcount(l));
  return n;
}

bool test_bit(const Mag& a, uint64_t bit) {
  uint64_t i = bit / 32;
  if (i >= a.size()) return false;
  return (a[i] >> (bit % 32)) & 1;
}

namespace {

// The 64 bits of m from bit `shift` on.
uint64_t bits_at(const Mag& m, uint64_t shift) {
  size_t i = shift / 32;
  int b = static_cast<int>(shift % 32);
  unsigned __int128 w = 0;
  for (int k = 2; k >= 0; --k) {
    w <<= 32;
    if (i + k < m.size()) w |= m[i + k];
  }
  return static_cast<uint64_t>(w >> b);
}

// (A a + B b, C a + D b) in one pass, both known to be neither negative nor
// longer than a (a >= b).
void combine(const Mag& a, const Mag& b, int64_t A, int64_t B, int64_t C, int64_t D, Mag& ra, Mag& rb) {
  size_t n = a.size();
  ra.assign(n, 0);
  rb.assign(n, 0);
  __int128 c1 = 0, c2 = 0;
  for (size_t i = 0; i < n; ++i) {
    int64_t ai = a[i];
    int64_t bi = i < b.size() ? b[i] : 0;
    __int128 t1 = static_cast<__int128>(A) * ai + static_cast<__int128>(B) * bi + c1;
    __int128 t2 = static_cast<__int128>(C) * ai + static_cast<__int128>(D) * bi + c2;
    ra[i] = static_cast<Limb>(static_cast<uint64_t>(t1));
    rb[i] = static_cast<Limb>(static_cast<uint64_t>(t2));
    c1 = t1 >> 32;  // arithmetic: a borrow stays negative
    c2 = t2 >> 32;
  }
  trim(ra);
  trim(rb);
}

// One step of Euclid's algorithm on magnitudes: (a, b) := (b, a mod b).
void euclid_step(Mag& a, Mag& b) {
  Mag q, r;
  divmod_mag(a, b, q, r);
  a = std::move(b);
  b = std::move(r);
}

}  // namespace

// Lehmer's algorithm: the quotients of Euclid's algorithm on the leading 63
// bits of a and b are the true ones as long as both bounds of Knuth's test
// agree, so a run of them is found in machine words and applied to the whole
// numbers at once, as one linear combination.  When the leading bits give
// no quotient (b much shorter than a), a full division step is taken.  The
// keyboard is polled every so many steps: a GCD of huge numbers takes long.
Mag gcd_mag(Mag a, Mag b) {
  if (compare_mag(a, b) < 0) std::swap(a, b);
  int polls = 0;
  Mag na, nb;
  while (b.size() > 2) {
    if (++polls % 16 == 0) {
      // The poll may jump (Ctrl-C, Ctrl-B): as an exception, so that the
      // magnitudes here are freed.
      NativeSection native;
      break_check();
    }
    uint64_t n = bit_length(a);
    uint64_t shift = n > 63 ? n - 63 : 0;
    int64_t x = static_cast<int64_t>(bits_at(a, shift));
    int64_t y = static_cast<int64_t>(bits_at(b, shift));
    int64_t A = 1, B = 0, C = 0, D = 1;
    for (;;) {
      __int128 yc = static_cast<__int128>(y) + C;
      __int128 yd = static_cast<__int128>(y) + D;
      if (yc == 0 || yd == 0) break;
      __int128 q = (static_cast<__int128>(x) + A) / yc;
      __int128 q2 = (static_cast<__int128>(x) + B) / yd;
      if (q != q2) break;
      int64_t t = static_cast<int64_t>(A - q * C);
      A = C;
      C = t;
      t = static_cast<int64_t>(B - q * D);
      B = D;
      D = t;
      t = static_cast<int64_t>(x - q * y);
      x = y;
      y = t;
    }
    if (B == 0) {
      euclid_step(a, b);
      continue;
    }
    combine(a, b, A, B, C, D, na, nb);
    a.swap(na);
    b.swap(nb);
  }
  while (!b.empty()) {
    if (a.size() <= 2) {
      uint64_t x = a.empty() ? 0 : a[0] | (a.size() > 1 ? static_cast<uint64_t>(a[1]) << 32 : 0);
      uint64_t y = b[0] | (b.size() > 1 ? static_cast<uint64_t>(b[1]) << 32 : 0);
      while (y) {
        uint64_t t = x % y;
        x = y;
        y = t;
      }
      Mag r{static_cast<Limb>(x), static_cast<Limb>(x >> 32)};
      trim(r);
      return r;
    }
    euclid_step(a, b);
  }
  return a;
}

Int from_int64(int64_t v) {
  Int x;
  x.neg = v < 0;
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude 2^63 has no int64_t
  // form.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (m) x.mag.push_back(static_cast<Limb>(m));
  if (m >> 32) x.mag.push_back(static_cast<Limb>(m >> 32));
  return x;
}

bool to_int64(const Int& x, int64_t& out) {
  if (x.mag.size() > 2) return false;
  uint64_t m = 0;
  if (!x.mag.empty()) m = x.mag[0];
  if (x.mag.size() == 2) m |= static_cast<uint64_t>(x.mag[1]) << 32;
  if (x.neg) {
    // The negative side reaches one further than the positive, so 2^63 is accepted here. On
    // failure out is left untouched.
    if (m > (uint64_t{1} << 63)) return false;
    out = static_cast<int64_t>(0 - m);
  } else {
    if (m > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(m);
  }
  return true;
}

int compare(const Int& a, const Int& b) {
  // Comparing signs first is sound only because zero is never negative.
  if (a.neg != b.neg) return a.neg ? -1 : 1;
  int c = compare_mag(a.mag, b.mag);
  return a.neg ? -c : c;
}

Int add(const Int& a, const Int& b) {
  Int r;
  if (a.neg == b.neg) {
    r.mag = add_mag(a.mag, b.mag);
    r.neg = a.neg;
  } else {
    int c = compare_mag(a.mag, b.mag);
    // Opposite numbers cancel to the default Int, a non-negative zero.
    if (c == 0) return r;
    if (c > 0) {
      r.mag = sub_mag(a.mag, b.mag);
      r.neg = a.neg;
    } else {
      r.mag = sub_mag(b.mag, a.mag);
      r.neg = b.neg;
    }
  }
  r.fix_sign();
  return r;
}

Int negate(Int a) {
  a.neg = !a.neg;
  a.fix_sign();
  return a;
}

Int sub(const Int& a, const Int& b) {
  Int nb;
  nb.mag = b.mag;
  nb.neg = !b.neg;
  nb.fix_sign();
  return add(a, nb);
}

Int mul(const Int& a, const Int& b) {
  Int r;
  r.mag = mul_mag(a.mag, b.mag);
  r.neg = a.neg != b.neg;
  r.fix_sign();
  return r;
}

void divmod_trunc(const Int& a, const Int& b, Int& q, Int& r) {
  Mag qm, rm;
  divmod_mag(a.mag, b.mag, qm, rm);
  q.mag = std::move(qm);
  // q must not be the same object as a, because q.neg is written before r.neg reads a.neg. For -7
  // and 2 this gives q = -3, r = -1.
  q.neg = a.neg != b.neg;
  q.fix_sign();
  r.mag = std::move(rm);
  r.neg = a.neg;
  r.fix_sign();
}

Int ash(const Int& a, int64_t s) {
  Int r;
  if (s == 0 || a.zero()) return a;
  if (s > 0) {
    r.mag = shift_left_mag(a.mag, static_cast<uint64_t>(s));
    r.neg = a.neg;
    return r;
  }
  // Adding 1 before negating avoids overflow when s is INT64_MIN.
  uint64_t bits = static_cast<uint64_t>(-(s + 1)) + 1;
  bool lost = false;
  r.mag = shift_right_mag(a.mag, bits, &lost);
  r.neg = a.neg;
  // Dropping bits rounds toward zero, so a negative value that lost a 1 bit moves one further
  // down: -5 shifted by -1 gives magnitude 2, then 3, that is -3.
  if (a.neg && lost) r.mag = add_mag(r.mag, Mag{1});
  r.fix_sign();
  return r;
}

namespace {

// The two's complement of x in n limbs (n beyond its length).
Mag twos(const Int& x, size_t n) {
  Mag t(n, 0);
  std::copy(x.mag.begin(), x.mag.end(), t.begin());
  if (x.neg) {
    // Negation inverts the limbs and adds 1: -1 in two limbs goes from {1, 0} to {0xFFFFFFFF,
    // 0xFFFFFFFF}.
    uint64_t carry = 1;
    for (auto& l : t) {
      uint64_t w = static_cast<uint64_t>(static_cast<Limb>(~l)) + carry;
      l = static_cast<Limb>(w);
      carry = w >> 32;
    }
  }
  return t;
}

Limb apply(BitOp op, Limb a, Limb b) {
  switch (op) {
    case BitOp::AND: return a & b;
    case BitOp::IOR: return a | b;
    case BitOp::XOR: return a ^ b;
    case BitOp::EQV: return ~(a ^ b);
    case BitOp::NAND: return ~(a & b);
    case BitOp::NOR: return ~(a | b);
    case BitOp::ANDC1: return ~a & b;
    case BitOp::ANDC2: return a & ~b;
    case BitOp::ORC1: return ~a | b;
    case BitOp::ORC2: return a | ~b;
  }
  return 0;
}

}  // namespace

Int bitwise(BitOp op, const Int& a, const Int& b) {
  // The extra limb holds pure sign bits, so a magnitude with its top bit set is not taken for a
  // negative number.
  size_t n = std::max(a.mag.size(), b.mag.size()) + 1;
  Mag ta = twos(a, n), tb = twos(b, n);
  Mag r(n);
  for (size_t i = 0; i < n; ++i) r[i] = apply(op, ta[i], tb[i]);
  Int x;
  // The top bit is the sign of the result, and a negative one is turned back into a magnitude. NOR
  // of 5 and 2 gives {0xFFFFFFF8, 0xFFFFFFFF}, which becomes {8, 0}, that is -8.
  x.neg = (r[n - 1] >> 31) != 0;
  if (x.neg) {
    uint64_t carry = 1;
    for (auto& l : r) {
      uint64_t w = static_cast<uint64_t>(static_cast<Limb>(~l)) + carry;
      l = static_cast<Limb>(w);
      carry = w >> 32;
    }
  }
  trim(r);
  x.mag = std::move(r);
  x.fix_sign();
  return x;
}

}  // namespace vorle::big
