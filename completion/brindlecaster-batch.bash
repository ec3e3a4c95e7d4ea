# bash completion for brindlecaster-batch: its own options, folders for the
# options that take one, file names for the others and for the inputs; after
# `--' the words are conversion options, completed as brindlecaster's own.

_brindlecaster_batch() {
  local cur prev
  # One name per line: file names with spaces stay whole.
  local IFS=$'\n'
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"

  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ "${COMP_WORDS[i]}" == "--" ]]; then
      _brindlecaster_batch_conversion_options "$i"
      return
    fi
  done

  case "$prev" in
    -O|--output-dir|--base)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    -l|--list|--hosts|--report)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -j|--jobs|--cores)
      return ;;
  esac

  if [[ "$cur" == -* ]]; then
    local IFS=$' \t\n'
    COMPREPLY=($(compgen -W "--output-dir --list --base --jobs --cores --hosts --shared
      --report --help" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

# The words after `--' (at index $1) as a brindlecaster command line of their
# own, completed by brindlecaster's completion when it can be loaded.
_brindlecaster_batch_conversion_options() {
  if ! declare -F _brindlecaster >/dev/null; then
    declare -F _completion_loader >/dev/null && _completion_loader brindlecaster
  fi
  if ! declare -F _brindlecaster >/dev/null; then
    COMPREPLY=($(compgen -f -- "${COMP_WORDS[COMP_CWORD]}"))
    return
  fi
  local words=(brindlecaster "${COMP_WORDS[@]:$(($1 + 1))}")
  local COMP_WORDS=("${words[@]}")
  local COMP_CWORD=$((COMP_CWORD - $1))
  _brindlecaster
}

complete -o filenames -F _brindlecaster_batch brindlecaster-batch
