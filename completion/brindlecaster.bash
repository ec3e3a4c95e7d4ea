# bash completion for brindlecaster: long options, preset names, and file
# names for the options that take a file and for the input.

_brindlecaster() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"

  case "$prev" in
    -o|--output|--subtitles|--first-pass|--second-pass|--frontendfile|-P|--pid)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -p|--preset)
      COMPREPLY=($(compgen -W "preview pro clipcrate info" -- "$cur"))
      return ;;
    --pp)
      COMPREPLY=($(compgen -W "help" -- "$cur"))
      return ;;
    --subtitles-encoding)
      COMPREPLY=($(compgen -W "utf-8 utf8 iso-8859-1 latin1" -- "$cur"))
      return ;;
  esac

  if [[ "$cur" == -* ]]; then
    local options="--pid --output --skeleton --format --width --height
      --videoquality --videobitrate --audioquality --audiobitrate --keyint
      --buf-delay --samplerate --channels --gamma --brightness --contrast
      --saturation --framerate --preset --nice --starttime --endtime --help
      --deinterlace --soft-target --two-pass --first-pass --second-pass
      --optimize --nosync --nosound --noaudio --novideo --nosubtitles
      --nometadata --no-oshash --no-upscaling --no-autorotate --croptop --cropbottom
      --cropright --cropleft --aspect --pixel-aspect --max_size --inputfps
      --audiostream --videostream --subtitles --subtitles-encoding
      --subtitles-language --subtitles-category --subtitles-ignore-non-utf8
      --frontend --frontendfile --speedlevel --pp --no-skeleton --seek-index --serial --threads
      --index-interval --theora-index-reserve --vorbis-index-reserve
      --kate-index-reserve --info --version --quiet --artist --title --date
      --location --organization --copyright --license --contact --source-hash"
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _brindlecaster brindlecaster
