// The component parser of paths: the front and back steps, `as_path`,
// equality and ordering (see the table at the top of path.h).
#include "core/src/fmt/builders.h"
#include "core/src/fmt/formatter.h"
#include "core/src/slice/memchr.h"
#include "std/src/path.h"

namespace nolm::std::path {

namespace {

using Bytes = Slice<const u8>;

// Empty and "." components are skipped; ".." is ParentDir.
Option<Component> parse_single_component(Bytes comp) {
  if (comp.len == 0) return None;
  if (comp.len == 1 && comp.ptr[0] == '.') return None;
  if (comp.len == 2 && comp.ptr[0] == '.' && comp.ptr[1] == '.') return Component::parent_dir();
  return Component::normal(OsStr::from_bytes(comp));
}

// Components are short: a plain scan beats a call into the C library.
const u8* find_sep(const u8* p, usize n) {
  for (usize i = 0; i < n; ++i)
    if (p[i] == '/') return p + i;
  return nullptr;
}

// The length of the common prefix of a and b (n bytes each), eight bytes
// at a time.
usize mismatch(const u8* a, const u8* b, usize n) {
  usize i = 0;
  for (; i + 8 <= n; i += 8) {
    u64 x, y;
    __builtin_memcpy(&x, a + i, 8);
    __builtin_memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<usize>(__builtin_ctzll(x ^ y)) / 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

const u8* rfind_sep(const u8* p, usize n) {
  while (n > 0) {
    if (p[n - 1] == '/') return p + n - 1;
    --n;
  }
  return nullptr;
}

}  // namespace

// A leading "." of a relative path is a component of its own: the path is
// "." or begins with "./".
bool Components::include_cur_dir() const {
  if (has_physical_root_) return false;
  const Bytes p = path_;
  if (p.len == 1) return p.ptr[0] == '.';
  return p.len >= 2 && p.ptr[0] == '.' && p.ptr[1] == '/';
}

// The bytes that the front has not yet consumed as root or leading ".".
usize Components::len_before_body() const {
  const bool front_before_body = front_ <= State::StartDir;
  const usize root = front_before_body && has_physical_root_ ? 1 : 0;
  const usize cur_dir = front_before_body && include_cur_dir() ? 1 : 0;
  return root + cur_dir;
}

// The next component from the front and the bytes it takes, its separator
// included.
Components::Parsed Components::parse_next_component() const {
  const u8* sep = find_sep(path_.ptr, path_.len);
  const usize comp_len = sep != nullptr ? static_cast<usize>(sep - path_.ptr) : path_.len;
  const usize extra = sep != nullptr ? 1 : 0;
  return Parsed{comp_len + extra, parse_single_component(Bytes(path_.ptr, comp_len))};
}

// The next component from the back, never reaching into the bytes before
// the body.
Components::Parsed Components::parse_next_component_back() const {
  const usize start = len_before_body();
  const u8* body = path_.ptr + start;
  const usize body_len = path_.len - start;
  const u8* sep = rfind_sep(body, body_len);
  const u8* comp = sep != nullptr ? sep + 1 : body;
  const usize comp_len = static_cast<usize>(path_.ptr + path_.len - comp);
  const usize extra = sep != nullptr ? 1 : 0;
  return Parsed{comp_len + extra, parse_single_component(Bytes(comp, comp_len))};
}

void Components::trim_left() {
  while (path_.len != 0) {
    const Parsed p = parse_next_component();
    if (p.component.is_some()) return;
    path_ = path_.slice_unchecked(p.size, path_.len);
  }
}

void Components::trim_right() {
  while (path_.len > len_before_body()) {
    const Parsed p = parse_next_component_back();
    if (p.component.is_some()) return;
    path_ = path_.slice_unchecked(0, path_.len - p.size);
  }
}

Option<Component> Components::next() {
  while (!finished()) {
    switch (front_) {
      case State::Prefix:
        front_ = State::StartDir;
        break;
      case State::StartDir:
        front_ = State::Body;
        if (has_physical_root_) {
          path_ = path_.slice_unchecked(1, path_.len);
          return Component::root_dir();
        }
        if (include_cur_dir()) {
          path_ = path_.slice_unchecked(1, path_.len);
          return Component::cur_dir();
        }
        break;
      case State::Body:
        if (path_.len != 0) {
          Parsed p = parse_next_component();
          path_ = path_.slice_unchecked(p.size, path_.len);
          if (p.component.is_some()) return p.component;
        } else {
          front_ = State::Done;
        }
        break;
      case State::Done:
        __builtin_unreachable();
    }
  }
  return None;
}

Option<Component> Components::next_back() {
  while (!finished()) {
    switch (back_) {
      case State::Body:
        if (path_.len > len_before_body()) {
          Parsed p = parse_next_component_back();
          path_ = path_.slice_unchecked(0, path_.len - p.size);
          if (p.component.is_some()) return p.component;
        } else {
          back_ = State::StartDir;
        }
        break;
      case State::StartDir:
        back_ = State::Prefix;
        if (has_physical_root_) {
          path_ = path_.slice_unchecked(0, path_.len - 1);
          return Component::root_dir();
        }
        if (include_cur_dir()) {
          path_ = path_.slice_unchecked(0, path_.len - 1);
          return Component::cur_dir();
        }
        break;
      case State::Prefix:
        back_ = State::Done;
        return None;
      case State::Done:
        __builtin_unreachable();
    }
  }
  return None;
}

Path Components::as_path() const {
  Components c = *this;
  if (c.front_ == State::Body) c.trim_left();
  if (c.back_ == State::Body) c.trim_right();
  return Path(OsStr::from_bytes(c.path_));
}

bool operator==(const Components& a, const Components& b) {
  // Same state and same bytes: the same components.
  if (a.path_.len == b.path_.len && a.front_ == b.front_ && a.back_ == State::Body &&
      b.back_ == State::Body && a.prefix_.is_some() == b.prefix_.is_some()) {
    if (a.path_.len == 0 || __builtin_memcmp(a.path_.ptr, b.path_.ptr, a.path_.len) == 0)
      return true;
  }
  // From the back: absolute paths often share long prefixes.
  Components x = a, y = b;
  for (;;) {
    Option<Component> cx = x.next_back();
    Option<Component> cy = y.next_back();
    if (cx.is_none() || cy.is_none()) return cx.is_none() && cy.is_none();
    if (!(*cx == *cy)) return false;
  }
}

Ordering compare_components(Components left, Components right) {
  // The component sequences agree up to the component in which the first
  // differing byte lies, so the comparison can start there.
  if (left.prefix_.is_none() && right.prefix_.is_none() && left.front_ == right.front_) {
    const usize n = left.path_.len < right.path_.len ? left.path_.len : right.path_.len;
    const usize diff = mismatch(left.path_.ptr, right.path_.ptr, n);
    if (diff == n && left.path_.len == right.path_.len) return Ordering::Equal;
    if (const u8* sep = rfind_sep(left.path_.ptr, diff); sep != nullptr) {
      const usize start = static_cast<usize>(sep - left.path_.ptr) + 1;
      left.path_ = left.path_.slice_unchecked(start, left.path_.len);
      left.front_ = State::Body;
      right.path_ = right.path_.slice_unchecked(start, right.path_.len);
      right.front_ = State::Body;
    }
  }
  for (;;) {
    Option<Component> a = left.next();
    Option<Component> b = right.next();
    if (a.is_none()) return b.is_none() ? Ordering::Equal : Ordering::Less;
    if (b.is_none()) return Ordering::Greater;
    const Ordering o = cmp(*a, *b);
    if (o != Ordering::Equal) return o;
  }
}

Components Path::components() const {
  Components c;
  c.path_ = as_u8_slice();
  c.has_physical_root_ = has_root();
  return c;
}

namespace internal {

core::fmt::Result debug_component(const Component& c, core::fmt::Formatter& f) {
  switch (c.kind()) {
    case Component::Kind::RootDir:
      return f.write_str("RootDir");
    case Component::Kind::CurDir:
      return f.write_str("CurDir");
    case Component::Kind::ParentDir:
      return f.write_str("ParentDir");
    case Component::Kind::Normal:
      return f.debug_tuple_field1_finish("Normal", c.as_os_str());
    case Component::Kind::Prefix:
      break;
  }
  return f.debug_tuple_field1_finish("Prefix", c.as_os_str());
}

namespace {
// The remaining items of a copy of the iterator, as a list.
template <class It>
struct RemainingList {
  It it;
};
}  // namespace

}  // namespace internal
}  // namespace nolm::std::path

template <class It>
struct nolm::core::fmt::Debug<nolm::std::path::internal::RemainingList<It>> {
  static Result fmt(const nolm::std::path::internal::RemainingList<It>& l, Formatter& f) {
    It it = l.it;
    DebugList list = f.debug_list();
    for (auto item = it.next(); item.is_some(); item = it.next()) list.entry(*item);
    return list.finish();
  }
};

namespace nolm::std::path::internal {

core::fmt::Result debug_components(const Components& c, core::fmt::Formatter& f) {
  return f.debug_tuple_field1_finish("Components", RemainingList<Components>{c});
}

core::fmt::Result debug_iter(const Iter& c, core::fmt::Formatter& f) {
  return f.debug_tuple_field1_finish("Iter", RemainingList<Iter>{c});
}

}  // namespace nolm::std::path::internal
