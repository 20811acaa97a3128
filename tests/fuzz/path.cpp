// Paths: the component parser against a reference split written from the
// rules of the parser (a root, a leading "." of a relative path, then the
// pieces between separators with empty pieces and "." left out), and the
// operations built on it held to what they promise in terms of components.
//
// The input is up to three byte strings separated by NUL bytes: a path, a
// second path (joined, stripped, compared; its bytes also choose the order
// of front and back steps), and an extension (its "/" bytes dropped: a
// separator there is a panic, tested elsewhere).
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "std/src/path.h"

namespace {

using nolm::Ordering;
using nolm::Slice;
using nolm::u8;
using nolm::std::ffi::OsStr;
using nolm::std::path::Component;
using nolm::std::path::Path;
using nolm::std::path::PathBuf;
using Kind = Component::Kind;

struct Comp {
  Kind kind;
  std::string text;  // Normal only
  bool operator==(const Comp& o) const {
    return kind == o.kind && (kind != Kind::Normal || text == o.text);
  }
};
using Comps = std::vector<Comp>;

std::string text_of(OsStr s) {
  Slice<const u8> b = s.as_bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
std::string text_of(Path p) {
  return text_of(p.as_os_str());
}
Path path_of(const std::string& s) {
  return Path(OsStr::from_bytes(Slice<const u8>(reinterpret_cast<const u8*>(s.data()), s.size())));
}
OsStr os_of(const std::string& s) {
  return OsStr::from_bytes(Slice<const u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}

Comp comp_of(const Component& c) {
  return Comp{c.kind(), c.is_normal() ? text_of(c.as_os_str()) : std::string()};
}

std::string show(const Comps& cs) {
  std::string out = "[";
  for (const Comp& c : cs) {
    if (out.size() > 1) out += ", ";
    switch (c.kind) {
      case Kind::RootDir:
        out += "RootDir";
        break;
      case Kind::CurDir:
        out += "CurDir";
        break;
      case Kind::ParentDir:
        out += "ParentDir";
        break;
      case Kind::Prefix:
        out += "Prefix";
        break;
      case Kind::Normal:
        out += "\"" + c.text + "\"";
        break;
    }
  }
  return out + "]";
}

Comps reference(const std::string& s) {
  Comps out;
  size_t i = 0;
  if (!s.empty() && s[0] == '/') {
    out.push_back({Kind::RootDir, {}});
    i = 1;
  } else if (s == "." || s.rfind("./", 0) == 0) {
    out.push_back({Kind::CurDir, {}});
    i = 1;
  }
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    const std::string piece = s.substr(i, j - i);
    if (piece == "..") {
      out.push_back({Kind::ParentDir, {}});
    } else if (!piece.empty() && piece != ".") {
      out.push_back({Kind::Normal, piece});
    }
    i = j + 1;
  }
  return out;
}

Comps forward(Path p) {
  Comps out;
  auto it = p.components();
  for (auto c = it.next(); c.is_some(); c = it.next()) out.push_back(comp_of(*c));
  return out;
}

Ordering compare_lists(const Comps& a, const Comps& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i].kind != b[i].kind) return a[i].kind < b[i].kind ? Ordering::Less : Ordering::Greater;
    if (a[i].kind == Kind::Normal && a[i].text != b[i].text) {
      return a[i].text < b[i].text ? Ordering::Less : Ordering::Greater;
    }
  }
  if (a.size() == b.size()) return Ordering::Equal;
  return a.size() < b.size() ? Ordering::Less : Ordering::Greater;
}

bool is_prefix(const Comps& base, const Comps& of) {
  if (base.size() > of.size()) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (!(base[i] == of[i])) return false;
  return true;
}

// A view that lies inside `outer` (the operations answer views, never copies).
bool is_inside(Path view, Path outer) {
  const u8* b = view.as_u8_slice().data();
  const u8* o = outer.as_u8_slice().data();
  return view.is_empty() || (b >= o && b + view.len() <= o + outer.len());
}

// rsplit_file_at_dot / split_file_at_dot of a file name.
void split_name(const std::string& name, std::string* stem, bool* has_ext, std::string* ext,
                std::string* prefix) {
  *has_ext = false;
  *stem = name;
  *prefix = name;
  if (name == "..") return;
  const size_t last = name.rfind('.');
  if (last != std::string::npos && last != 0) {
    *stem = name.substr(0, last);
    *ext = name.substr(last + 1);
    *has_ext = true;
  }
  const size_t first = name.find('.', 1);
  if (first != std::string::npos) *prefix = name.substr(0, first);
}

void check_path(const std::string& s, const std::string& script) {
  const Path p = path_of(s);
  const std::string ctx = "path \"" + s + "\"";
  const Comps ref = reference(s);
  const Comps fwd = forward(p);
  FUZZ_CHECK(fwd == ref, ctx + ": " + show(fwd) + ", expected " + show(ref));

  // From the back: the same list reversed.
  {
    Comps back;
    auto it = p.components();
    for (auto c = it.next_back(); c.is_some(); c = it.next_back()) back.push_back(comp_of(*c));
    Comps rev(back.rbegin(), back.rend());
    FUZZ_CHECK(rev == ref, ctx + ": from the back " + show(rev));
  }
  // Steps from both ends in the order the script gives meet in the middle,
  // and what is left between them (as_path) has the components not taken.
  {
    auto it = p.components();
    Comps front, back;
    for (size_t k = 0;; ++k) {
      const unsigned char choice = script.empty() ? 0 : script[k % script.size()];
      const bool from_back = (choice >> (k / (script.size() + 1) % 8)) & 1;
      auto c = from_back ? it.next_back() : it.next();
      if (c.is_none()) break;
      (from_back ? back : front).push_back(comp_of(*c));
      const Comps rest = forward(it.as_path());
      const size_t taken = front.size() + back.size();
      FUZZ_CHECK(taken <= ref.size(), ctx + ": more components than there are");
      // What is left may start with "." again only where the reference has
      // a CurDir there, which it has only first; compare the Normal and
      // ParentDir parts.
      Comps want(ref.begin() + front.size(), ref.end() - back.size());
      Comps got;
      for (const Comp& c2 : rest)
        if (c2.kind == Kind::Normal || c2.kind == Kind::ParentDir) got.push_back(c2);
      Comps want_named;
      for (const Comp& c2 : want)
        if (c2.kind == Kind::Normal || c2.kind == Kind::ParentDir) want_named.push_back(c2);
      FUZZ_CHECK(got == want_named, ctx + ": as_path after " + std::to_string(taken) +
                                        " steps has " + show(rest) + ", expected " + show(want));
    }
    Comps joined = front;
    joined.insert(joined.end(), back.rbegin(), back.rend());
    FUZZ_CHECK(joined == ref, ctx + ": mixed steps give " + show(joined));
  }
  // The component texts.
  {
    auto it = p.iter();
    size_t i = 0;
    for (auto t = it.next(); t.is_some(); t = it.next(), ++i) {
      FUZZ_CHECK(i < ref.size());
      const char* want = ref[i].kind == Kind::RootDir     ? "/"
                         : ref[i].kind == Kind::CurDir    ? "."
                         : ref[i].kind == Kind::ParentDir ? ".."
                                                          : ref[i].text.c_str();
      FUZZ_CHECK(text_of(*t) == want, ctx);
    }
    FUZZ_CHECK(i == ref.size(), ctx);
  }
  // Rebuilt from its components, the path is equal to itself.
  {
    PathBuf rebuilt;
    for (const Comp& c : ref) {
      switch (c.kind) {
        case Kind::RootDir:
          rebuilt.push(Component::root_dir());
          break;
        case Kind::CurDir:
          rebuilt.push(Component::cur_dir());
          break;
        case Kind::ParentDir:
          rebuilt.push(Component::parent_dir());
          break;
        default:
          rebuilt.push(Component::normal(os_of(c.text)));
          break;
      }
    }
    FUZZ_CHECK(forward(rebuilt.as_path()) == ref,
               ctx + ": rebuilt as " + text_of(rebuilt.as_path()));
    FUZZ_CHECK(rebuilt.as_path() == p, ctx + ": rebuilt path compares unequal");
  }

  // parent, file_name and the name's parts.
  const bool last_is_name = !ref.empty() && ref.back().kind == Kind::Normal;
  {
    auto parent = p.parent();
    const bool has_parent = !ref.empty() && ref.back().kind != Kind::RootDir;
    FUZZ_CHECK(parent.is_some() == has_parent, ctx + ": parent presence");
    if (parent.is_some()) {
      FUZZ_CHECK(is_inside(*parent, p), ctx + ": parent is not a view of the path");
      Comps want(ref.begin(), ref.end() - 1);
      FUZZ_CHECK(forward(*parent) == want, ctx + ": parent " + text_of(*parent));
      PathBuf popped = PathBuf::from(p);
      FUZZ_CHECK(popped.pop());
      FUZZ_CHECK(text_of(popped.as_path()) == text_of(*parent), ctx + ": pop");
    } else {
      PathBuf popped = PathBuf::from(p);
      FUZZ_CHECK(!popped.pop());
      FUZZ_CHECK(text_of(popped.as_path()) == s, ctx + ": a failed pop changed the path");
    }
  }
  auto name = p.file_name();
  FUZZ_CHECK(name.is_some() == last_is_name, ctx + ": file_name presence");
  std::string stem, ext, prefix;
  bool has_ext = false;
  if (last_is_name) {
    FUZZ_CHECK(text_of(*name) == ref.back().text, ctx + ": file_name");
    split_name(ref.back().text, &stem, &has_ext, &ext, &prefix);
    FUZZ_CHECK(p.file_stem().is_some() && text_of(*p.file_stem()) == stem, ctx + ": file_stem");
    FUZZ_CHECK(p.file_prefix().is_some() && text_of(*p.file_prefix()) == prefix,
               ctx + ": file_prefix");
    FUZZ_CHECK(p.extension().is_some() == has_ext, ctx + ": extension presence");
    if (has_ext) FUZZ_CHECK(text_of(*p.extension()) == ext, ctx + ": extension");
  } else {
    FUZZ_CHECK(p.file_stem().is_none() && p.extension().is_none() && p.file_prefix().is_none(),
               ctx);
  }

  // Trailing separators change no component.
  {
    PathBuf with = PathBuf::from(p);
    with.push_trailing_sep();
    FUZZ_CHECK(forward(with.as_path()) == ref, ctx + ": push_trailing_sep");
    FUZZ_CHECK(s.empty() || with.as_path().has_trailing_sep(), ctx);
    PathBuf without = PathBuf::from(p);
    without.pop_trailing_sep();
    FUZZ_CHECK(forward(without.as_path()) == ref, ctx + ": pop_trailing_sep");
    const bool bare_root = ref.size() == 1 && ref[0].kind == Kind::RootDir;
    FUZZ_CHECK(bare_root || !without.as_path().has_trailing_sep(), ctx + ": pop_trailing_sep");
    FUZZ_CHECK(forward(p.trim_trailing_sep()) == ref, ctx + ": trim_trailing_sep");
  }

  // Lexical normalisation leaves no "." or ".." (but a path that is only
  // "." stays one) and never more names than there were.
  {
    auto n = p.normalize_lexically();
    if (n.is_ok()) {
      const Comps got = forward(n.value().as_path());
      size_t names = 0;
      for (const Comp& c : ref) names += c.kind == Kind::Normal;
      size_t got_names = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        FUZZ_CHECK(got[i].kind != Kind::ParentDir, ctx + ": normalised to " + show(got));
        FUZZ_CHECK(got[i].kind != Kind::CurDir || i == 0, ctx + ": normalised to " + show(got));
        got_names += got[i].kind == Kind::Normal;
      }
      FUZZ_CHECK(got_names <= names, ctx);
    } else {
      bool has_parent_dir = false;
      for (const Comp& c : ref) has_parent_dir |= c.kind == Kind::ParentDir;
      FUZZ_CHECK(has_parent_dir, ctx + ": normalisation failed without a \"..\"");
    }
  }
}

void check_extension(const std::string& s, const std::string& ext) {
  const Path p = path_of(s);
  const std::string ctx = "path \"" + s + "\" extension \"" + ext + "\"";
  const Comps ref = reference(s);
  const bool last_is_name = !ref.empty() && ref.back().kind == Kind::Normal;
  std::string stem, old_ext, prefix;
  bool has_ext = false;
  if (last_is_name) split_name(ref.back().text, &stem, &has_ext, &old_ext, &prefix);

  PathBuf with = p.with_extension(os_of(ext));
  PathBuf set = PathBuf::from(p);
  FUZZ_CHECK(set.set_extension(os_of(ext)) == last_is_name, ctx);
  FUZZ_CHECK(text_of(set.as_path()) == text_of(with.as_path()), ctx);
  if (!last_is_name) {
    FUZZ_CHECK(text_of(with.as_path()) == s, ctx + ": changed a path without a file name");
  } else {
    const std::string new_name = ext.empty() ? stem : stem + "." + ext;
    // Cutting the extension off a name such as "..x" leaves "." (not a
    // name any more): only the parent is checked then.
    Comps want(ref.begin(), ref.end() - 1);
    if (new_name != "." && new_name != "..") want.push_back({Kind::Normal, new_name});
    const Comps got = forward(with.as_path());
    if (new_name == ".") {
      // "." after a name or a root is skipped; alone it is CurDir.
      const bool alone = got.size() == 1 && got[0].kind == Kind::CurDir && want.empty();
      FUZZ_CHECK(got == want || alone, ctx + ": with_extension " + show(got));
    } else if (new_name == "..") {
      want.push_back({Kind::ParentDir, {}});
      FUZZ_CHECK(got == want, ctx + ": with_extension " + show(got));
    } else {
      FUZZ_CHECK(got == want,
                 ctx + ": with_extension gives " + show(got) + ", expected " + show(want));
    }
  }

  PathBuf added = PathBuf::from(p);
  FUZZ_CHECK(added.add_extension(os_of(ext)) == last_is_name, ctx);
  FUZZ_CHECK(text_of(added.as_path()) == text_of(p.with_added_extension(os_of(ext)).as_path()),
             ctx);
  if (last_is_name) {
    Comps want(ref.begin(), ref.end() - 1);
    want.push_back({Kind::Normal, ext.empty() ? ref.back().text : ref.back().text + "." + ext});
    FUZZ_CHECK(forward(added.as_path()) == want,
               ctx + ": add_extension " + text_of(added.as_path()));
  }

  // A name (no "/", not "." or "..") replaces the file name, or is
  // appended when there is none (after "..", a root, a leading ".").
  if (!ext.empty() && ext != "." && ext != "..") {
    PathBuf renamed = p.with_file_name(os_of(ext));
    Comps want = ref;
    if (last_is_name) want.pop_back();
    want.push_back({Kind::Normal, ext});
    FUZZ_CHECK(forward(renamed.as_path()) == want,
               ctx + ": with_file_name " + text_of(renamed.as_path()));
  }
}

void check_pair(const std::string& a, const std::string& b) {
  const Path pa = path_of(a), pb = path_of(b);
  const std::string ctx = "paths \"" + a + "\" and \"" + b + "\"";
  const Comps ra = reference(a), rb = reference(b);

  FUZZ_CHECK((pa == pb) == (ra == rb), ctx + ": equality");
  FUZZ_CHECK(cmp(pa, pb) == compare_lists(ra, rb), ctx + ": ordering");
  FUZZ_CHECK(cmp(pb, pa) == compare_lists(rb, ra), ctx + ": ordering, swapped");

  FUZZ_CHECK(pa.starts_with(pb) == is_prefix(rb, ra), ctx + ": starts_with");
  {
    Comps ra_rev(ra.rbegin(), ra.rend()), rb_rev(rb.rbegin(), rb.rend());
    FUZZ_CHECK(pa.ends_with(pb) == is_prefix(rb_rev, ra_rev), ctx + ": ends_with");
  }
  auto stripped = pa.strip_prefix(pb);
  FUZZ_CHECK(stripped.is_ok() == is_prefix(rb, ra), ctx + ": strip_prefix");
  if (stripped.is_ok()) {
    FUZZ_CHECK(is_inside(stripped.value(), pa), ctx + ": strip_prefix is not a view");
    Comps want(ra.begin() + rb.size(), ra.end());
    FUZZ_CHECK(forward(stripped.value()) == want,
               ctx + ": strip_prefix gives " + text_of(stripped.value()));
  }

  // join: a second absolute path replaces the first; otherwise the
  // components follow one another (a leading "." of the second is
  // dropped when something comes before it).
  PathBuf joined = pa.join(pb);
  if (pb.is_absolute()) {
    FUZZ_CHECK(text_of(joined.as_path()) == b, ctx + ": join with an absolute path");
  } else {
    Comps want = ra;
    size_t skip = (!a.empty() && !rb.empty() && rb[0].kind == Kind::CurDir) ? 1 : 0;
    want.insert(want.end(), rb.begin() + skip, rb.end());
    FUZZ_CHECK(forward(joined.as_path()) == want,
               ctx + ": join gives " + text_of(joined.as_path()));
    FUZZ_CHECK(joined.as_path().starts_with(pa), ctx + ": join does not start with the base");
    auto rest = joined.as_path().strip_prefix(pa);
    FUZZ_CHECK(rest.is_ok(), ctx);
    FUZZ_CHECK(forward(rest.value()) == Comps(rb.begin() + skip, rb.end()),
               ctx + ": strip_prefix of a join");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t start = 0;
  for (int i = 0; i < 3 && start <= in.size(); ++i) {
    size_t end = i < 2 ? in.find('\0', start) : std::string::npos;
    if (end == std::string::npos) end = in.size();
    parts[i] = in.substr(start, end - start);
    start = end + 1;
  }
  std::string ext;
  for (char c : parts[2])
    if (c != '/') ext += c;

  check_path(parts[0], parts[1]);
  check_path(parts[1], parts[0]);
  check_extension(parts[0], ext);
  check_pair(parts[0], parts[1]);
  check_pair(parts[1], parts[0]);
  return 0;
}
