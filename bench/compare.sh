#!/usr/bin/env bash
# Times the engine where a photographer waits, beside djpeg, cjpeg, vips and ImageMagick on the
# same files, and prints one table of medians and ratios against the targets. Makes its own test
# files in a temporary folder and removes it at the end. Not run in CI; takes some minutes.
#
#   bench/compare.sh [BUILD_DIR]        (default: build; needs its bench/compare_driver)
#
# Environment: ROUNDS (7) interleaved rounds; EXTRA_ROUNDS (3) of them also run the slow
# ImageMagick extras; CORES (0-8) the cores to pin to when the machine has 9 or more;
# FILES (unset) a folder to make the test files in and keep, reused by the next run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
driver=$build/bench/compare_driver
if [[ ! -x $driver ]]; then
    echo "compare.sh: $driver is missing; build it first:" >&2
    echo "  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target compare_driver" >&2
    exit 1
fi

# Pin the whole run (every tool inherits it) to 9 cores when there are as many.
if [[ -z ${COMPARE_PINNED:-} ]]; then
    export COMPARE_PINNED=1
    if command -v taskset >/dev/null && (($(nproc --all) >= 9)); then
        exec taskset -c "${CORES:-0-8}" "$0" "$build"
    fi
    echo "note: not pinned (taskset missing or fewer than 9 cores)"
fi

rounds=${ROUNDS:-7}
extra_rounds=${EXTRA_ROUNDS:-3}

have() { command -v "$1" >/dev/null 2>&1; }
im=""
for c in magick convert-im6.q16 convert; do
    if have "$c"; then
        im=$c
        break
    fi
done
declare -A missing=()
for t in djpeg cjpeg jpegtran vips; do
    have "$t" || missing[$t]=1
done
[[ -n $im ]] || missing[imagemagick]=1
for t in "${!missing[@]}"; do
    echo "note: $t is not installed; its columns are skipped"
done

if [[ -n ${FILES:-} ]]; then
    mkdir -p "$FILES"
    work=$(cd "$FILES" && pwd)
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/fotocull-compare.XXXXXX")
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/fotocull-compare.XXXXXX")
    scratch=$work/scratch
    mkdir -p "$scratch"
fi
cleanup() {
    if [[ -n ${FILES:-} ]]; then
        rm -rf "$scratch"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
res=$scratch/results
mkdir -p "$res"

# ---------------------------------------------------------------------------------------------
# Test files: smooth fractal colour fields with Gaussian grain, so a decode costs what a photo's
# costs. ImageMagick makes the content when it is there, else vips.

# master SEED W H OUT.ppm
master() {
    local seed=$1 w=$2 h=$3 out=$4
    if [[ -n $im ]]; then
        "$im" -seed "$seed" -size 1500x1000 plasma:fractal -blur 0x1 -resize "${w}x${h}!" \
            -attenuate 0.5 +noise Gaussian -depth 8 "$out"
    elif have vips; then
        local t=$scratch/master-$seed
        mkdir -p "$t"
        local b
        for b in r g b; do
            vips gaussnoise "$t/$b.v" $((w / 8)) $((h / 8)) --sigma 40 --mean 128
            vips gaussblur "$t/$b.v" "$t/$b-s.v" 12
            vips resize "$t/$b-s.v" "$t/$b-l.v" 8 --kernel linear
        done
        vips bandjoin "$t/r-l.v $t/g-l.v $t/b-l.v" "$t/rgb.v"
        vips gaussnoise "$t/n.v" "$w" "$h" --sigma 12 --mean 0
        vips add "$t/rgb.v" "$t/n.v" "$t/sum.v"
        vips cast "$t/sum.v" "$t/u.v" uchar
        vips crop "$t/u.v" "$out" 0 0 "$w" "$h"
        rm -rf "$t"
    else
        echo "compare.sh: neither ImageMagick nor vips is installed to make the test files" >&2
        exit 1
    fi
}

# baseline IN.ppm OUT.jpg QUALITY (4:2:0, as cameras and the usual tools write)
baseline() {
    if have cjpeg; then
        cjpeg -quality "$3" -outfile "$2" "$1"
    elif have vips; then
        vips jpegsave "$1" "$2" --Q "$3" --subsample-mode on
    else
        "$im" "$1" -quality "$3" -sampling-factor 2x2 "$2"
    fi
}

# progressive IN.jpg OUT.jpg: the same pixels, progressive
progressive() {
    if have jpegtran; then
        jpegtran -progressive -copy none -outfile "$2" "$1"
    elif have vips; then
        vips jpegsave "$1" "$2" --Q 92 --subsample-mode on --interlace
    else
        "$im" "$1" -quality 92 -sampling-factor 2x2 -interlace JPEG "$2"
    fi
}

# cut IN.jpg OUT.jpg W H X Y [FLIP]: a part of a master, itself a JPEG to decode
cut() {
    local in=$1 out=$2 w=$3 h=$4 x=$5 y=$6 flip=${7:-0}
    if have jpegtran; then
        if ((flip)); then
            jpegtran -crop "${w}x${h}+${x}+${y}" -copy none "$in" |
                jpegtran -flip horizontal -trim -copy none -outfile "$out"
        else
            jpegtran -crop "${w}x${h}+${x}+${y}" -copy none -outfile "$out" "$in"
        fi
    elif have vips; then
        vips crop "$in" "${out}[Q=90,subsample-mode=on]" "$x" "$y" "$w" "$h"
    else
        "$im" "$in" -crop "${w}x${h}+${x}+${y}" +repage -quality 90 "$out"
    fi
}

big=$work/photo-6000x4000.jpg
mid=$work/photo-5640x3172.jpg
p18=$work/photo-5184x3456.jpg
p18p=$work/photo-5184x3456-progressive.jpg
folder=$work/folder-100
if [[ ! -e $work/complete ]]; then
    echo "making the test files in $work ..."
    made=$(date +%s)
    master 1 6000 4000 "$scratch/m1.ppm" &
    master 2 5640 3172 "$scratch/m2.ppm" &
    master 3 5184 3456 "$scratch/m3.ppm" &
    master 4 6000 4000 "$scratch/m4.ppm" &
    master 5 6000 4000 "$scratch/m5.ppm" &
    master 6 6000 4000 "$scratch/m6.ppm" &
    wait
    baseline "$scratch/m1.ppm" "$big" 92 &
    baseline "$scratch/m2.ppm" "$mid" 92 &
    baseline "$scratch/m3.ppm" "$p18" 92 &
    baseline "$scratch/m4.ppm" "$scratch/m4.jpg" 88 &
    baseline "$scratch/m5.ppm" "$scratch/m5.jpg" 90 &
    baseline "$scratch/m6.ppm" "$scratch/m6.jpg" 94 &
    wait
    progressive "$p18" "$p18p"
    # 100 photos of 12 to 24 megapixels at 3:2, each a different part of one of 4 masters.
    mkdir -p "$folder"
    masters=("$big" "$scratch/m4.jpg" "$scratch/m5.jpg" "$scratch/m6.jpg")
    for i in $(seq 0 99); do
        w=$((4243 + (6000 - 4243) * i / 99))
        h=$((w * 2 / 3))
        x=$(((6000 - w) * (i * 37 % 100) / 100))
        y=$(((4000 - h) * (i * 53 % 100) / 100))
        cut "${masters[i % 4]}" "$(printf '%s/img%03d.jpg' "$folder" "$i")" "$w" "$h" "$x" "$y" \
            $((i / 4 % 2)) &
        if ((i % 6 == 5)); then wait; fi
    done
    wait
    rm -f "$scratch"/m*.ppm "$scratch"/m*.jpg
    touch "$work/complete"
    echo "made in $(($(date +%s) - made)) s"
fi
mate=()
if [[ -d /usr/share/backgrounds/mate ]]; then
    while IFS= read -r f; do mate+=("$f"); done < <(find /usr/share/backgrounds/mate -name '*.jpg' | sort)
fi
elephants=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
[[ -f $elephants ]] || elephants=""

# Inputs in each tool's own uncompressed format, so its rotate and resize read no JPEG.
if ! [[ -v missing[vips] ]]; then
    vips copy "$big" "$scratch/big.v"
fi
if [[ -n $im ]]; then
    "$im" "$big" "$scratch/big.mpc"
fi
save_ppm=$scratch/save-1200x900.ppm
"$driver" save "$big" "$scratch/save-ours.jpg" "$save_ppm" >/dev/null

# A tiny file for each tool's start-up cost.
tiny_ppm=$scratch/tiny.ppm
printf 'P6\n8 8\n255\n' >"$tiny_ppm"
head -c 192 /dev/zero >>"$tiny_ppm"
tiny=$scratch/tiny.jpg
if have cjpeg; then
    cjpeg -outfile "$tiny" "$tiny_ppm"
elif have vips; then
    vips copy "$tiny_ppm" "$tiny"
else
    "$im" "$tiny_ppm" "$tiny"
fi

# ---------------------------------------------------------------------------------------------
# The vips steps of a whole render and save on one thread: turn right, line-up, crop to the
# middle 80 %, fit 1200 x 900, stretch to the full range (auto levels), gamma, save at Q 84.
# The crop window is found once beforehand; its size does not depend on the pixels.
vips1() { VIPS_CONCURRENCY=1 vips "$@"; }
lineup_degrees=357.13521102434589 # -0.05 rad, anticlockwise, as vips takes it
vips_geometry() { # IN -> "left top width height scale" for the crop and fit
    local in=$1 g=$scratch/geo w h
    mkdir -p "$g"
    vips rot "$in" "$g/a.v" d90
    vips rotate "$g/a.v" "$g/b.v" "$lineup_degrees" --interpolate bilinear
    w=$(vipsheader -f width "$g/b.v")
    h=$(vipsheader -f height "$g/b.v")
    rm -rf "$g"
    awk -v w="$w" -v h="$h" 'BEGIN {
        l = int(w * 0.1); t = int(h * 0.1); cw = int(w * 0.8); ch = int(h * 0.8)
        s = 1200 / cw; if (900 / ch < s) s = 900 / ch
        printf "%d %d %d %d %.9f\n", l, t, cw, ch, s }'
}
vips_render_save() { # IN OUT GEOMETRY...; 8 commands, each with vips's start-up
    local in=$1 out=$2 l=$3 t=$4 w=$5 h=$6 s=$7 d=$scratch/vchain lo hi ab
    mkdir -p "$d"
    vips1 rot "$in" "$d/a.v" d90 || return 1
    vips1 rotate "$d/a.v" "$d/b.v" "$lineup_degrees" --interpolate bilinear || return 1
    vips1 crop "$d/b.v" "$d/c.v" "$l" "$t" "$w" "$h" || return 1
    vips1 resize "$d/c.v" "$d/e.v" "$s" || return 1
    # Auto levels: the darkest and brightest value over all bands stretched to 0..255.
    vips1 stats "$d/e.v" "$d/s.mat" || return 1
    read -r lo hi _ < <(sed -n 2p "$d/s.mat") || return 1
    ab=$(awk -v lo="$lo" -v hi="$hi" 'BEGIN { a = 255 / (hi > lo ? hi - lo : 1); printf "%.9f %.9f", a, -lo * a }')
    vips1 linear --uchar -- "$d/e.v" "$d/f.v" "${ab% *}" "${ab#* }" || return 1
    vips1 gamma "$d/f.v" "$d/g.v" --exponent 1.0625 || return 1
    vips1 jpegsave "$d/g.v" "$out" --Q 84 || return 1
    rm -rf "$d"
}
im_render_save() { # IN OUT
    "$im" -limit thread 1 "$1" -rotate 90 -virtual-pixel black -interpolate bilinear \
        -distort SRT -2.8647889756541165 -gravity center -crop 80%x80%+0+0 +repage \
        -resize 1200x900 -auto-level -gamma 1.0625 -quality 84 "$2"
}
djpeg_folder() { # four full decodes at a time
    find "$folder" -name '*.jpg' -print0 | sort -z | xargs -0 -P4 -n1 djpeg -outfile /dev/null
}
djpeg_files() { # one after another
    local f
    for f in "$@"; do djpeg -outfile /dev/null "$f"; done
}
read_mate() { # ImageMagick, one after another
    local f
    for f in "$@"; do "$im" "$f" null:; done
}
geo18=()
if ! [[ -v missing[vips] ]]; then
    geometry=$(vips_geometry "$p18")
    read -r -a geo18 <<<"$geometry"
    if ((${#geo18[@]} != 5)); then
        echo "compare.sh: cannot work out the vips crop window" >&2
        exit 1
    fi
fi

# ---------------------------------------------------------------------------------------------
# Measuring. ours KEY ARGS: the driver's own steady_clock time of the work (and its peak RSS);
# tool KEY NEED CMD: the whole command's wall time, start-up included (NEED: the tool it needs).

now_ns() { date +%s%N; }
ours() {
    local key=$1
    shift
    local out
    if ! out=$("$driver" "$@"); then
        echo "compare.sh: compare_driver $* failed" >&2
        exit 1
    fi
    echo "${out% *}" >>"$res/$key"
    echo "${out#* }" >>"$res/$key.rss"
}
tool() {
    local key=$1 need=$2
    shift 2
    if [[ -v missing[$need] ]]; then return 0; fi
    local start end
    start=$(now_ns)
    if ! "$@" >/dev/null 2>"$scratch/tool.err"; then
        echo "compare.sh: '$*' failed: $(head -c 300 "$scratch/tool.err")" >&2
        missing[$key]=1
        return 0
    fi
    end=$(now_ns)
    echo "$(((end - start) / 1000))" | awk '{ printf "%.3f\n", $1 / 1000 }' >>"$res/$key"
}
# Ours and the tool it is held against swap places every round; each returns 0 when it skips.
first() { if ((round % 2 == 1)); then "$@"; fi; }
second() { if ((round % 2 == 0)); then "$@"; fi; }
extra() { if ((round <= extra_rounds)); then "$@"; fi; }

decode_row() { # KEY FILE
    local k=$1 f=$2
    first ours "$k" decode "$f"
    tool "$k.djpeg" djpeg djpeg -outfile /dev/null "$f"
    second ours "$k" decode "$f"
    tool "$k.im" imagemagick "$im" "$f" null:
    tool "$k.vips" vips vips avg "$f"
}

one_round() {
    decode_row decode24 "$big"
    decode_row decode18 "$mid"
    if [[ -n $elephants ]]; then decode_row decodeEleph "$elephants"; fi
    if ((${#mate[@]})); then
        first ours decodeMate decode "${mate[@]}"
        tool decodeMate.djpeg djpeg djpeg_files "${mate[@]}"
        second ours decodeMate decode "${mate[@]}"
        extra tool decodeMate.im imagemagick read_mate "${mate[@]}"
    fi

    ours render24 render "$big" 1200 900
    tool render24.im imagemagick "$im" "$big" -resize 1200x900 null:
    tool render24.vips vips vips resize "$big" "$scratch/r.v" 0.2

    ours editLineup edit "$big" lineup
    ours editCrop edit "$big" crop

    local turned=267.13521102434587 # degrees of -0.05 rad + 3 pi / 2
    first ours rotate --threads 1 rotate "$big" 0.05
    tool rotate.vips vips vips rotate "$scratch/big.v" "$scratch/o.v" 2.8647889756541165 --interpolate bilinear
    second ours rotate --threads 1 rotate "$big" 0.05
    extra tool rotate.im imagemagick "$im" "$scratch/big.mpc" -virtual-pixel black \
        -interpolate bilinear -distort SRT 2.8647889756541165 null:
    first ours rotateQ --threads 1 rotate "$big" -0.05 3
    tool rotateQ.vips vips vips rotate "$scratch/big.v" "$scratch/o.v" "$turned" --interpolate bilinear
    second ours rotateQ --threads 1 rotate "$big" -0.05 3
    extra tool rotateQ.im imagemagick "$im" "$scratch/big.mpc" -virtual-pixel black \
        -interpolate bilinear -distort SRT "$turned" null:

    ours resize --threads 1 resize "$big" 1200 800
    ours readpass --threads 1 readpass "$big"
    ours resizeAll resize "$big" 1200 800
    tool resize.im imagemagick "$im" "$scratch/big.mpc" -filter box -resize 1200x800 null:
    tool resize.vips vips vips resize "$scratch/big.v" "$scratch/o.v" 0.2

    local f k
    for k in rs18 rs18p; do
        f=$p18
        if [[ $k == rs18p ]]; then f=$p18p; fi
        first ours "$k" --threads 1 rendersave "$f" "$scratch/rs-ours.jpg"
        tool "$k.vips" vips vips_render_save "$f" "$scratch/rs-vips.jpg" "${geo18[@]}"
        second ours "$k" --threads 1 rendersave "$f" "$scratch/rs-ours.jpg"
        extra tool "$k.im" imagemagick im_render_save "$f" "$scratch/rs-im.jpg"
    done
    ours rs24 rendersave "$big" "$scratch/rs-ours.jpg"

    first ours thumbs thumbs "$folder"
    tool thumbs.djpeg djpeg djpeg_folder
    second ours thumbs thumbs "$folder"

    first ours save save "$big" "$scratch/s-ours.jpg"
    tool save.cjpeg cjpeg cjpeg -quality 84 -outfile "$scratch/s-cjpeg.jpg" "$save_ppm"
    second ours save save "$big" "$scratch/s-ours.jpg"
    tool save.im imagemagick "$im" "$save_ppm" -quality 84 "$scratch/s-im.jpg"
    tool save.vips vips vips jpegsave "$save_ppm" "$scratch/s-vips.jpg" --Q 84

    ours move move "$folder"

    tool start.djpeg djpeg djpeg -outfile /dev/null "$tiny"
    tool start.cjpeg cjpeg cjpeg -outfile "$scratch/t.jpg" "$tiny_ppm"
    tool start.vips vips vips avg "$tiny"
    tool start.im imagemagick "$im" "$tiny" null:
}

started=$(date +%s)
for ((round = 1; round <= rounds; ++round)); do
    echo "round $round of $rounds ..."
    one_round
done

# ---------------------------------------------------------------------------------------------
# The table.

median() { # KEY [kB-to-MB] -> the median, or empty when there is no figure
    local f=$res/$1
    [[ -s $f ]] || return 0
    sort -g "$f" | awk -v mb="${2:-0}" '{ v[NR] = $1 }
        END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              if (mb) m /= 1024
              fmt = m >= 100 ? "%.0f" : m >= 10 ? "%.1f" : "%.2f"
              printf fmt, m }'
}
cell() { # KEY [UNIT] -> "12.3 ms" or "—"
    local m
    m=$(median "$1")
    if [[ -n $m ]]; then echo "$m ${2:-ms}"; else echo "—"; fi
}

echo
echo "| work | ours | against | ratio | target | met | ratio, tool start-up off | ImageMagick | vips |"
echo "|---|---|---|---|---|---|---|---|---|"
met_all=1
# row LABEL OURS REF REF-LABEL KIND LIMIT [IM-KEY VIPS-KEY [START-KEY STARTS]]
#   KIND: le (ratio <= LIMIT), lt (ratio < LIMIT), ms (ours <= LIMIT ms), lms (ours < LIMIT ms),
#   mb (peak <= LIMIT MB), info (no target). The target is judged on the whole command's time;
#   STARTS times the tool's start-up (START-KEY) taken off it gives the stricter ratio beside it.
row() {
    local label=$1 o=$2 r=$3 rl=$4 kind=$5 limit=$6 imk=${7:-} vk=${8:-} sk=${9:-} sn=${10:-0}
    local ov rv ratio="—" target met="—" against="—"
    if [[ $kind == mb ]]; then
        ov=$(median "$o.rss" 1)
        ov_cell="—"
        if [[ -n $ov ]]; then ov_cell="$ov MB"; fi
    else
        ov=$(median "$o")
        ov_cell=$(cell "$o")
    fi
    rv=""
    if [[ -n $r ]]; then
        rv=$(median "$r")
        if [[ -n $rv ]]; then against="$rl $rv ms"; else against="$rl — (not measured)"; fi
    fi
    if [[ -n $ov && -n $rv ]]; then
        ratio=$(awk -v a="$ov" -v b="$rv" 'BEGIN { printf "%.2f x", a / b }')
    fi
    local bare="" sv
    if [[ -n $sk && -n $ov && -n $rv ]]; then
        sv=$(median "$sk")
        if [[ -n $sv ]]; then
            bare=$(awk -v a="$ov" -v b="$rv" -v s="$sv" -v n="$sn" \
                'BEGIN { d = b - n * s; if (d > 0) printf "%.2f x", a / d; else printf "—" }')
        fi
    fi
    local value=${ratio% x}
    case $kind in
    le) target="<= $limit x" ;;
    lt) target="< $limit x" ;;
    ms) target="<= $limit ms"; value=$ov ;;
    lms) target="< $limit ms"; value=$ov ;;
    mb) target="<= $limit MB"; value=$ov ;;
    info) target="—" ;;
    esac
    if [[ $kind != info && -n $value && $value != "—" ]]; then
        if awk -v v="$value" -v l="$limit" -v k="$kind" \
            'BEGIN { exit !((k == "lt" || k == "lms") ? v < l : v <= l) }'; then
            met=yes
        else
            met=NO
            met_all=0
        fi
    fi
    local imc="" vc=""
    if [[ -n $imk ]]; then imc=$(cell "$imk"); fi
    if [[ -n $vk ]]; then vc=$(cell "$vk"); fi
    echo "| $label | $ov_cell | $against | $ratio | $target | $met | $bare | $imc | $vc |"
}

row "decode of the 6000 x 4000 baseline JPEG into our bitmap (GetBitmap)" decode24 decode24.djpeg djpeg le 1.1 decode24.im decode24.vips start.djpeg 1
row "decode of the 5640 x 3172 baseline JPEG (GetBitmap)" decode18 decode18.djpeg djpeg le 1.1 decode18.im decode18.vips start.djpeg 1
if [[ -n $elephants ]]; then row "decode of mate's Elephants_5640x3172.jpg (progressive)" decodeEleph decodeEleph.djpeg djpeg info "" decodeEleph.im decodeEleph.vips start.djpeg 1; fi
if ((${#mate[@]})); then row "decode of mate's ${#mate[@]} JPEGs one after another" decodeMate decodeMate.djpeg "djpeg each" info "" decodeMate.im "" start.djpeg "${#mate[@]}"; fi
row "render of the unedited 6000 x 4000 photo into 1200 x 900 (Prepare)" render24 decode24.djpeg "djpeg decode" le 1.3 render24.im render24.vips start.djpeg 1
row "edit of the cached 6000 x 4000 photo: line-up 0.05 (RotateBy)" editLineup "" "" ms 150
row "edit of the cached 6000 x 4000 photo: then crop to the middle 80 % (Crop)" editCrop "" "" ms 150
row "RotateBitmap 6000 x 4000 by 0.05, one thread" rotate rotate.vips "vips rotate, all cores" lt 1.0 rotate.im "" start.vips 1
row "RotateBitmap 6000 x 4000 by -0.05 + 3 pi / 2, one thread" rotateQ rotateQ.vips "vips rotate, all cores" lt 1.0 rotateQ.im "" start.vips 1
row "Resize 6000 x 4000 into 1200 x 800, one thread" resize readpass "one read pass" le 2.5 resize.im resize.vips
row "Resize 6000 x 4000 into 1200 x 800, default threads" resizeAll readpass "one read pass" le 2.5
row "render + save of the 5184 x 3456 baseline photo, one thread" rs18 rs18.vips "vips steps, one thread (8 commands)" le 0.4 rs18.im "" start.vips 8
row "render + save of the same photo, progressive, one thread" rs18p rs18p.vips "vips steps, one thread (8 commands)" le 0.5 rs18p.im "" start.vips 8
row "160 x 120 thumbnails of 100 photos of 12-24 MP by the four workers" thumbs thumbs.djpeg "4 parallel djpeg" le 1.15 "" "" start.djpeg 25
row "save of 1200 x 900 at q84" save save.cjpeg "cjpeg -quality 84" le 0.7 save.im save.vips start.cjpeg 1
row "selection move with both neighbours prepared" move "" "" lms 2
row "peak memory of the thumbnail run" thumbs "" "" mb 870
row "peak memory of one render (6000 x 4000, all edits, + save)" rs24 "" "" mb 280
row "render + save of the 6000 x 4000 photo, default threads" rs24 "" "" info ""

echo
echo "Medians of $rounds interleaved rounds ($extra_rounds for ImageMagick's rotate, render + save and"
echo "mate figures); $(nproc) cores in use of $(nproc --all) (affinity: $(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || echo unknown))."
echo "Ours: the driver's steady_clock time of the step alone. Tools: the whole command, start-up"
echo "included: djpeg $(cell start.djpeg), cjpeg $(cell start.cjpeg), vips $(cell start.vips), ImageMagick $(cell start.im)"
echo "on an 8 x 8 file. djpeg and ImageMagick decode to /dev/null and null:; vips decodes with 'vips avg'."
echo "vips and ImageMagick rotate and resize read their own uncompressed copy (.v, .mpc) of the file;"
echo "The vips render + save is 8 commands through .v files (rot, rotate, crop, resize, stats, linear,"
echo "gamma, jpegsave), so 8 start-ups; ImageMagick's is one convert with -limit thread 1."
echo "Save: ours the median of 9 saves in one process; cjpeg, vips, ImageMagick read a 1200 x 900 PPM."
echo "The start-up-off ratio takes the 8 x 8 start-up off the tool's time once per process (25 for"
echo "the 100 djpeg processes in 4 lanes); the target is judged on the whole command."
echo "Peak memory: getrusage's maximum resident set of the whole driver process."
echo "Took $(($(date +%s) - started)) s."
if ((met_all)); then echo "Every target met."; else echo "Some targets not met (NO above)."; fi
