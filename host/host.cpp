#include "host.hpp"

namespace host {

Symbols sym;

namespace {

// (lambda (dir body) (let ((default-directory dir)) (funcall body))), made
// once by the host itself: the module API has no `let', and a host `let'
// restores the binding on every way out, in the buffer it was made in.
emacs_value let_default_directory = nullptr;

constexpr char let_default_directory_source[] =
    "(lambda (dir body) (let ((default-directory dir)) (funcall body)))";

}  // namespace

void intern_symbols(const Env& env) {
  // The helper is made last: once it exists, everything is in place.
  if (let_default_directory) return;
  static bool symbols_done = false;
  emacs_env* raw = env.raw();
  if (!symbols_done) {
#define HOST_SYMBOL_INTERN(member, name) sym.member = env.global_ref(raw->intern(raw, name));
    HOST_SYMBOLS(HOST_SYMBOL_INTERN)
#undef HOST_SYMBOL_INTERN
    symbols_done = true;
  }
  // Should the host fail here, the next load tries again from this point.
  emacs_value form = env.call(sym.car, {env.call(sym.read_from_string,
                                                 {env.string(let_default_directory_source)})});
  let_default_directory = env.global_ref(env.call(sym.eval, {form, sym.t}));
}

emacs_value Env::with_default_directory(emacs_value dir, emacs_value body) const {
  return call(let_default_directory, {dir, body});
}

void signal_error(emacs_env* raw, std::initializer_list<std::string_view> parts) noexcept {
  if (raw->non_local_exit_check(raw) != emacs_funcall_exit_return) return;
  emacs_value strings[4];
  ptrdiff_t n = 0;
  for (std::string_view part : parts) {
    if (n == 4) break;
    strings[n++] = raw->make_string(raw, part.data(), static_cast<ptrdiff_t>(part.size()));
  }
  emacs_value data = raw->funcall(raw, raw->intern(raw, "list"), n, strings);
  // Each step above does nothing once an exit is pending, so a failure
  // while building the data is what the host raises instead.
  if (raw->non_local_exit_check(raw) != emacs_funcall_exit_return) return;
  raw->non_local_exit_signal(raw, raw->intern(raw, "error"), data);
}

}  // namespace host
