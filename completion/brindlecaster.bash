# bash completion for brindlecaster: long options, preset names, language
# codes, and file names (spaces and all) for the options that take a file and
# for the input.

# The words of a list (split at blanks) that begin with the word typed.
_brindlecaster_words() {
  local IFS=$' \t\n'
  compgen -W "$1" -- "$2"
}

_brindlecaster() {
  local cur prev
  # One name per line: file names with spaces stay whole.
  local IFS=$'\n'
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"

  case "$prev" in
    -o|--output|--subtitles|--first-pass|--second-pass|--frontendfile|-P|--pid)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -p|--preset)
      COMPREPLY=($(_brindlecaster_words "preview pro clipcrate ketra ketra-stream info" "$cur"))
      return ;;
    --audio-codec)
      COMPREPLY=($(_brindlecaster_words "vorbis opus" "$cur"))
      return ;;
    --pp)
      COMPREPLY=($(_brindlecaster_words "help" "$cur"))
      return ;;
    --skeleton-version)
      COMPREPLY=($(_brindlecaster_words "4 3" "$cur"))
      return ;;
    --subtitles-encoding)
      COMPREPLY=($(_brindlecaster_words "utf-8 utf8 iso-8859-1 latin1" "$cur"))
      return ;;
    --subtitles-language)
      # The ISO 639-1 codes; regions and scripts may follow ("en-US").
      local languages="
      aa ab ae af ak am an ar as av ay az ba be bg bh bi bm bn bo br bs ca ce
      ch co cr cs cu cv cy da de dv dz ee el en eo es et eu fa ff fi fj fo fr
      fy ga gd gl gn gu gv ha he hi ho hr ht hu hy hz ia id ie ig ii ik io is
      it iu ja jv ka kg ki kj kk kl km kn ko kr ks ku kv kw ky la lb lg li ln
      lo lt lu lv mg mh mi mk ml mn mr ms mt my na nb nd ne ng nl nn no nr nv
      ny oc oj om or os pa pi pl ps pt qu rm rn ro ru rw sa sc sd se sg si sk
      sl sm sn so sq sr ss st su sv sw ta te tg th ti tk tl tn to tr ts tt tw
      ty ug uk ur uz ve vi vo wa wo xh yi yo za zh zu"
      COMPREPLY=($(_brindlecaster_words "$languages" "$cur"))
      return ;;
  esac

  if [[ "$cur" == -* ]]; then
    local options="--pid --output --no-overwrite --dry-run --skeleton --format --width --height
      --videoquality --videobitrate --audioquality --audiobitrate --keyint
      --buf-delay --samplerate --channels --gamma --brightness --contrast
      --saturation --framerate --preset --nice --starttime --endtime --help
      --deinterlace --soft-target --two-pass --first-pass --second-pass
      --optimize --nosync --nosound --noaudio --novideo --nosubtitles
      --nometadata --no-oshash --no-upscaling --no-autorotate --croptop --cropbottom
      --cropright --cropleft --aspect --pixel-aspect --max_size --inputfps
      --audiostream --videostream --subtitles --subtitles-encoding
      --subtitles-language --subtitles-category --subtitles-ignore-non-utf8
      --subtitles-strict --webvtt
      --frontend --frontendfile --speedlevel --pp --no-skeleton --seek-index
      --no-seek-index --skeleton-version --serial --threads
      --index-interval --theora-index-reserve --vorbis-index-reserve
      --kate-index-reserve --opus-index-reserve --audio-codec --info --version --quiet --artist
      --title --date --location --organization --copyright --license --contact --source-hash
      --comment --no-chapters"
    COMPREPLY=($(_brindlecaster_words "$options" "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _brindlecaster brindlecaster
