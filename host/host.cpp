#include "host.hpp"

namespace host {

namespace {

constexpr const char* symbol_names[] = {
#define HOST_SYMBOL_NAME(member, name) name,
    HOST_SYMBOLS(HOST_SYMBOL_NAME)
#undef HOST_SYMBOL_NAME
};

emacs_value symbols = nullptr;

// (lambda (dir body) (let ((default-directory dir)) (funcall body))): the
// module API has no `let', and a host `let' restores the binding on every
// way out, in the buffer it was made in.  Made when it is first needed and
// kept for the life of the process, from the byte code that the host's
// compiler makes of it, so that the first load needs neither the reader
// nor the evaluator (which cost it 7 to 10 us, cold):
//   0 stack-ref 1      DIR
//   1 varbind   0      bind `default-directory' to it
//   2 dup              BODY
//   3 call      0      (funcall BODY)
//   4 unbind    1
//   5 return
// Hosts keep running the byte code of their predecessors, as they load old
// compiled files.
emacs_value let_default_directory = nullptr;

constexpr char let_default_directory_code[] = "\001\030\211 )\207";
constexpr std::intmax_t two_arguments = 2 | 2 << 8;
constexpr std::intmax_t stack_depth = 3;

}  // namespace

// A process that loads the unit once, at its start, interns the symbols
// that each call uses: a global reference per symbol, or a table, would
// cost that one load more than the rest of the unit's own work.  A process
// that loads it again keeps a vector of all the symbols, under one global
// reference that is never freed, and each call takes its symbols from it.
emacs_value Env::symbol(unsigned i) const {
  return symbols ? checked(raw_->vec_get(raw_, symbols, i)) : intern(symbol_names[i]);
}

void note_load(const Env& env) {
  static int loads = 0;
  if (symbols || ++loads < 2) return;
  constexpr auto count = static_cast<std::intmax_t>(Sym::count);
  emacs_value table = env.call(Sym::make_vector, {env.integer(count), env.nil()});
  for (std::intmax_t i = 0; i < count; ++i) {
    emacs_value symbol = env.call(Sym::intern, {env.string(symbol_names[i])});
    env.call(Sym::aset, {table, env.integer(i), symbol});
  }
  emacs_value made = env.global_ref(table);
  // Lisp ran meanwhile, which may have loaded the unit and made the table
  // already: keep that one, which may be in use.
  if (symbols)
    env.free_global_ref(made);
  else
    symbols = made;
}

emacs_value Env::with_default_directory(emacs_value dir, emacs_value body) const {
  if (!let_default_directory) {
    emacs_value constants = call(Sym::vector, {(*this)[Sym::default_directory]});
    emacs_value made = global_ref(call(Sym::make_byte_code,
                                       {integer(two_arguments), string(let_default_directory_code),
                                        constants, integer(stack_depth)}));
    // Making it may have collected garbage, and the collection's hooks may
    // have loaded the unit and made the helper meanwhile: keep that one,
    // which may be in use.
    if (let_default_directory)
      free_global_ref(made);
    else
      let_default_directory = made;
  }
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
