# Merges a settings file of the tree into the game folder's copy, which the
# program rewrites with what it saved (and without the comments).
#
#   awk -f merge_settings.awk TREE BASE GAME > MERGED
#
# TREE is data/'s file, BASE the copy of it taken at the last run (/dev/null
# on the first), GAME the game folder's file (/dev/null when there is none).
# Sections and keys match without regard to case; a key that appears several
# times in a section (SystemPaths=...) is one value made of all its lines.
#
# A value the tree changed since the last run is the tree's; otherwise the
# game folder's, so what the program saved stays; a key only the game folder
# has stays unless the tree had it at the last run (it was taken out). The
# output keeps the tree's lines, comments and order, with the game folder's
# own keys at the end of their section and its own sections at the end.
# POSIX awk (Debian's mawk runs it).

function trim(s) {
    sub(/^[ \t]+/, "", s)
    sub(/[ \t]+$/, "", s)
    return s
}

# Reads one line of file f (0 tree, 1 base, 2 game) into the tables.
function take(f, line,    eq, key, id) {
    if (line ~ /^[ \t]*\[[^]]*\][ \t]*$/) {
        section[f] = tolower(trim(substr(line, index(line, "[") + 1, index(line, "]") - index(line, "[") - 1)))
        if (!((f, section[f]) in known)) {
            known[f, section[f]] = 1
            order[f, ++sections[f]] = section[f]
            header[f, section[f]] = trim(line)
        }
        return ""
    }
    if (line ~ /^[ \t]*[;#]/ || line !~ /=/)
        return ""
    eq = index(line, "=")
    key = trim(substr(line, 1, eq - 1))
    if (key == "")
        return ""
    id = section[f] SUBSEP tolower(key)
    if ((f, id) in value)
        value[f, id] = value[f, id] "\036" substr(line, eq + 1)
    else {
        value[f, id] = substr(line, eq + 1)
        keys[f, section[f], ++keycount[f, section[f]]] = id
        spelling[f, id] = key
    }
    return id
}

function merged(id,    t) {
    t = value[0, id]
    if ((1, id) in value && value[1, id] != t)
        return t
    if (!hasbase && (2, id) in value)
        return t
    return ((2, id) in value) ? value[2, id] : t
}

function emit(key, values,    n, parts, i) {
    n = split(values, parts, "\036")
    for (i = 1; i <= n; ++i)
        print key "=" parts[i]
}

# The game folder's keys of a section that the tree does not have.
function emit_game_only(s,    i, id) {
    for (i = 1; i <= keycount[2, s]; ++i) {
        id = keys[2, s, i]
        if ((0, id) in value)
            continue
        if (hasbase && (1, id) in value)
            continue
        emit(spelling[2, id], value[2, id])
    }
}

BEGIN { hasbase = ARGV[2] != "/dev/null" }

{
    sub(/\r$/, "")
    f = FILENAME == ARGV[1] ? 0 : FILENAME == ARGV[2] ? 1 : 2
    if (f == 0)
        tree[++lines] = $0
    take(f, $0)
}

END {
    # The line where each of the tree's sections ends (its last block).
    current = ""
    for (n = 1; n <= lines; ++n) {
        line = tree[n]
        if (line ~ /^[ \t]*\[[^]]*\][ \t]*$/)
            current = tolower(trim(substr(line, index(line, "[") + 1, index(line, "]") - index(line, "[") - 1)))
        if (current != "" && line !~ /^[ \t]*$/)
            last[current] = n
    }
    current = ""
    for (n = 1; n <= lines; ++n) {
        line = tree[n]
        if (line ~ /^[ \t]*\[[^]]*\][ \t]*$/)
            current = tolower(trim(substr(line, index(line, "[") + 1, index(line, "]") - index(line, "[") - 1)))
        if (line !~ /^[ \t]*[;#]/ && line ~ /=/ && trim(substr(line, 1, index(line, "=") - 1)) != "" &&
            line !~ /^[ \t]*\[/) {
            id = current SUBSEP tolower(trim(substr(line, 1, index(line, "=") - 1)))
            if (!(id in done)) {
                done[id] = 1
                emit(trim(substr(line, 1, index(line, "=") - 1)), merged(id))
            }
        } else
            print line
        if (current != "" && last[current] == n)
            emit_game_only(current)
    }
    for (i = 1; i <= sections[2]; ++i) {
        s = order[2, i]
        if ((0, s) in known)
            continue
        if (hasbase && (1, s) in known)
            continue
        print ""
        print header[2, s]
        emit_game_only(s)
    }
}
