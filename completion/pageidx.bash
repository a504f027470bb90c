# bash completion for pageidx and pageidx-list           -*- shell-script -*-
#
# Installed twice, as completions/pageidx and completions/pageidx-list, so
# that bash-completion loads it when either command is first completed.
#
# pageidx: --help or --version alone, or two file names, after --whole or
# not.
# pageidx-list: its options, file names, and after --page (--page WHICH or
# --page=WHICH) the page numbers and titles of the INDEX named on the line,
# before the cursor or after it, as that pageidx-list lists them.

# The word $1 as the command will get it, in REPLY: quotes and backslashes
# taken away, a leading ~/ made $HOME/. Nothing in it is expanded or run.
_pageidx_dequote()
{
    local in=$1 out= quote= c i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            # In double quotes a backslash escapes only $ ` " \.
            if [[ $quote == '"' && ${in:i+1:1} != [\$\`\"\\] ]]; then
                out+=$c
            else
                out+=${in:i+1:1}
                ((i++))
            fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then quote=; else out+=$c; fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    [[ $out == "~/"* ]] && out=$HOME/${out:2}
    REPLY=$out
}

# bash-completion can take the blank before an empty word in the middle of
# the line for the word; a word as typed never begins with one.
_pageidx_trim_cur()
{
    [[ $cur =~ ^[[:space:]]+(.*)$ ]] && cur=${BASH_REMATCH[1]}
    return 0
}

_pageidx()
{
    local cur prev words cword
    _init_completion || return
    _pageidx_trim_cur
    if ((cword == 1)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --whole' -- "$cur"))
        return
    fi
    # TEXT, then INDEX, after --whole where it stands first.
    local last=2
    [[ ${words[1]} == --whole ]] && last=3
    ((cword <= last)) && _filedir
}
complete -F _pageidx pageidx

# The pages of the index $1 that begin with the current word, in COMPREPLY:
# their numbers, and their titles but those of digits alone (a WHICH of
# digits is a number); with $2, whatever the case of their letters, as -i
# matches them.
_pageidx_list_pages()
{
    local index=$1 fold=$2 lister word line title candidate
    local -a candidates=()
    [[ -n $index ]] || return
    _pageidx_dequote "$index"
    index=$REPLY
    _pageidx_dequote "${words[0]}"
    lister=$REPLY
    _pageidx_dequote "$cur"
    word=$REPLY
    while IFS= read -r line; do
        [[ $line =~ ^\ *([0-9]+)\ +[0-9]+\ 0x[0-9A-F]+(\ (.*))?$ ]] || continue
        candidates+=("${BASH_REMATCH[1]}")
        title=${BASH_REMATCH[3]}
        [[ $title == *[!0-9]* ]] && candidates+=("$title")
    done < <("$lister" -- "$index" 2>/dev/null)
    COMPREPLY=()
    for candidate in "${candidates[@]}"; do
        if [[ -n $fold ]]; then
            [[ ${candidate,,} == "${word,,}"* ]] || continue
        else
            [[ $candidate == "$word"* ]] || continue
        fi
        # Readline puts a reply in place of the word as typed: after an
        # opening quote, as it stands; otherwise with its blanks escaped.
        if [[ $cur == [\"\']* ]]; then
            COMPREPLY+=("$candidate")
        else
            COMPREPLY+=("$(printf %q "$candidate")")
        fi
    done
}

_pageidx_list()
{
    local cur prev words cword split
    _init_completion -s || return
    _pageidx_trim_cur

    # What the other words say: the INDEX (the first name), whether -i is
    # given, and whether "--" ends the options before the cursor.
    local i word index= fold= value= ended= ended_here=
    for ((i = 1; i < ${#words[@]}; i++)); do
        ((i == cword)) && ended_here=$ended
        word=${words[i]}
        if [[ -n $value ]]; then
            value=
            continue
        fi
        ((i == cword)) && continue
        if [[ -z $ended ]]; then
            case $word in
                --) ended=1; continue ;;
                --p | --pa | --pag | --page) value=1; continue ;;
                --i | --ig*) fold=1; continue ;;
                --?*) continue ;;
                -?*) [[ $word == *i* ]] && fold=1; continue ;;
            esac
        fi
        [[ -z $index ]] && index=$word
    done

    if [[ -z $ended_here ]]; then
        case $prev in
            --p | --pa | --pag | --page)
                _pageidx_list_pages "$index" "$fold"
                return
                ;;
        esac
        if [[ $cur == -* && $split != true ]]; then
            COMPREPLY=($(compgen -W '--page= --ignore-case --tags --etags
                --help --version -i -h' -- "$cur"))
            [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
            return
        fi
    fi
    _filedir
}
complete -F _pageidx_list pageidx-list

# ex: filetype=sh
