#include "display_aspect.h"

#include <gst/video/video.h>

#include <cstdlib>
#include <utility>

namespace lumora_gst {

namespace {

constexpr const char* PAR = "pixel-aspect-ratio";

struct fraction {
  gint n = 1;
  gint d = 1;
  bool operator==(const fraction& o) const { return n == o.n && d == o.d; }
};

// a * b, false when it overflows or is not a positive fraction.
bool multiply(fraction a, fraction b, fraction& product) {
  return a.d != 0 && b.d != 0 &&
         gst_util_fraction_multiply(a.n, a.d, b.n, b.d, &product.n, &product.d) && product.n > 0 &&
         product.d > 0;
}

// x * f rounded to the nearest integer, at most G_MAXINT (f positive).
gint scale(gint x, fraction f) {
  const guint64 v = gst_util_uint64_scale_int_round(static_cast<guint64>(x), f.n, f.d);
  return v > G_MAXINT ? G_MAXINT : static_cast<gint>(v);
}

// The value of an int field, 0 when it is absent or not fixed.
gint fixed_int(const GstStructure* s, const char* field) {
  gint v = 0;
  return gst_structure_get_int(s, field, &v) ? v : 0;
}

// The value `s` would take for `field` nearest to `target`.
gint nearest_int(const GstStructure* s, const char* field, gint target) {
  GstStructure* tmp = gst_structure_copy(s);
  gst_structure_fixate_field_nearest_int(tmp, field, target);
  const gint v = fixed_int(tmp, field);
  gst_structure_free(tmp);
  return v;
}

// One fixation: the input's sides and display aspect against the output's
// structure and its pixel aspect (any pixel aspect when it names none).
class aspect_fixation {
 public:
  aspect_fixation(gint from_w, gint from_h, fraction from_par, GstStructure* out)
      : from_w_(from_w), from_h_(from_h), from_par_(from_par), out_(out) {
    g_value_init(&any_par_, GST_TYPE_FRACTION_RANGE);
    gst_value_set_fraction_range_full(&any_par_, 1, G_MAXINT, G_MAXINT, 1);
    const GValue* par = gst_structure_get_value(out, PAR);
    to_par_ = par != nullptr ? par : &any_par_;
  }
  ~aspect_fixation() { g_value_unset(&any_par_); }
  aspect_fixation(const aspect_fixation&) = delete;
  aspect_fixation& operator=(const aspect_fixation&) = delete;

  void run() {
    const gint w = fixed_int(out_, "width");
    const gint h = fixed_int(out_, "height");
    if (w != 0 && h != 0) return both_sides_fixed(w, h);
    if (!multiply({from_w_, from_h_}, from_par_, dar_)) return;
    if (h != 0) return one_side_fixed("width", h, from_w_, true);
    if (w != 0) return one_side_fixed("height", w, from_h_, false);
    if (gst_value_is_fixed(to_par_)) return par_fixed();
    nothing_fixed();
  }

 private:
  fraction fixed_to_par() const {
    return {gst_value_get_fraction_numerator(to_par_), gst_value_get_fraction_denominator(to_par_)};
  }

  // The pixel aspect the output's structure accepts nearest to `target`.
  fraction nearest_par(fraction target) const {
    GstStructure* tmp = gst_structure_copy(out_);
    if (!gst_structure_has_field(tmp, PAR)) gst_structure_set_value(tmp, PAR, to_par_);
    gst_structure_fixate_field_nearest_fraction(tmp, PAR, target.n, target.d);
    fraction f;
    gst_structure_get_fraction(tmp, PAR, &f.n, &f.d);
    gst_structure_free(tmp);
    return f;
  }

  // Square pixels are named only where the output already names a pixel aspect.
  void put_par(fraction f) {
    if (gst_structure_has_field(out_, PAR))
      gst_structure_fixate_field_nearest_fraction(out_, PAR, f.n, f.d);
    else if (f.n != f.d)
      gst_structure_set(out_, PAR, GST_TYPE_FRACTION, f.n, f.d, nullptr);
  }

  void put_size(gint w, gint h) {
    gst_structure_set(out_, "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr);
  }

  void both_sides_fixed(gint w, gint h) {
    fraction f;
    guint n = 0;
    guint d = 0;
    if (gst_value_is_fixed(to_par_) ||
        !gst_video_calculate_display_ratio(&n, &d, from_w_, from_h_, from_par_.n, from_par_.d, w,
                                           h))
      return;
    f.n = static_cast<gint>(n);
    f.d = static_cast<gint>(d);
    put_par(f);
  }

  // Pixels per display unit across / down: the display aspect over the pixel aspect.
  bool sides_ratio(fraction par, fraction& ratio) const {
    return multiply(dar_, {par.d, par.n}, ratio);
  }

  // One side fixed: the other follows the display aspect at a fixed pixel
  // aspect; else the input's other side is kept where allowed with the
  // pixel aspect to match, or the nearest allowed pixel aspect is taken and
  // the other side scaled to it.
  void one_side_fixed(const char* free_side, gint fixed, gint from_free, bool free_is_width) {
    // The free side for `par`, false when it overflows.
    auto free_side_at = [&](fraction par, gint& v) {
      fraction r;
      if (!sides_ratio(par, r)) return false;
      v = scale(fixed, free_is_width ? r : fraction{r.d, r.n});
      return true;
    };
    gint v = 0;
    if (gst_value_is_fixed(to_par_)) {
      if (free_side_at(fixed_to_par(), v))
        gst_structure_fixate_field_nearest_int(out_, free_side, v);
      return;
    }
    const gint set = nearest_int(out_, free_side, from_free);
    fraction wanted;
    if (!multiply(dar_, free_is_width ? fraction{fixed, set} : fraction{set, fixed}, wanted))
      return;
    const fraction par = nearest_par(wanted);
    if (par == wanted) {
      gst_structure_set(out_, free_side, G_TYPE_INT, set, nullptr);
    } else {
      if (!free_side_at(par, v)) return;
      gst_structure_fixate_field_nearest_int(out_, free_side, v);
    }
    put_par(par);
  }

  // Sides with the display aspect at the fixed pixel aspect: the input's
  // height kept if it can be, else its width, else the nearer miss.
  void par_fixed() {
    fraction ratio;
    if (!sides_ratio(fixed_to_par(), ratio)) return;
    GstStructure* tmp = gst_structure_copy(out_);
    gst_structure_fixate_field_nearest_int(tmp, "height", from_h_);
    const gint f_h = fixed_int(tmp, "height");
    const gint w = scale(f_h, ratio);
    const gint f_w = nearest_int(tmp, "width", w);
    gst_structure_free(tmp);
    if (f_w == w) return put_size(f_w, f_h);
    tmp = gst_structure_copy(out_);
    gst_structure_fixate_field_nearest_int(tmp, "width", from_w_);
    const gint set_w = fixed_int(tmp, "width");
    const gint h = scale(set_w, {ratio.d, ratio.n});
    const gint set_h = nearest_int(tmp, "height", h);
    gst_structure_free(tmp);
    if (set_h == h) return put_size(set_w, set_h);
    if (static_cast<gint64>(set_w) * std::abs(set_h - h) <
        static_cast<gint64>(std::abs(f_w - w)) * f_h)
      return put_size(set_w, set_h);
    put_size(f_w, f_h);
  }

  // The input's sides where allowed and the pixel aspect to match; else
  // one side scaled to the nearest allowed pixel aspect.
  void nothing_fixed() {
    GstStructure* tmp = gst_structure_copy(out_);
    gst_structure_fixate_field_nearest_int(tmp, "height", from_h_);
    const gint set_h = fixed_int(tmp, "height");
    const gint set_w = nearest_int(tmp, "width", from_w_);
    gst_structure_free(tmp);
    fraction wanted;
    fraction ratio;
    if (!multiply(dar_, {set_h, set_w}, wanted)) return;
    const fraction par = nearest_par(wanted);
    if (par == wanted || !sides_ratio(par, ratio)) {
      put_size(set_w, set_h);
    } else if (const gint w = scale(set_h, ratio); nearest_int(out_, "width", w) == w) {
      put_size(w, set_h);
    } else if (const gint h = scale(set_w, {ratio.d, ratio.n});
               nearest_int(out_, "height", h) == h) {
      put_size(set_w, h);
    } else {
      put_size(set_w, set_h);
    }
    put_par(par);
  }

  const gint from_w_;
  const gint from_h_;
  const fraction from_par_;
  GstStructure* const out_;
  GValue any_par_ = G_VALUE_INIT;
  const GValue* to_par_ = nullptr;
  fraction dar_;
};

}  // namespace

void fixate_display_aspect(const GstStructure* in, GstStructure* out, bool quarter_turn) {
  gint w = 0;
  gint h = 0;
  if (!gst_structure_get_int(in, "width", &w) || !gst_structure_get_int(in, "height", &h)) return;
  fraction par;
  // None, or none that means anything: square pixels.
  if (!gst_structure_get_fraction(in, PAR, &par.n, &par.d) || par.n <= 0 || par.d <= 0)
    par = fraction{};
  if (quarter_turn) {
    std::swap(w, h);
    std::swap(par.n, par.d);
  }
  aspect_fixation(w, h, par, out).run();
  // Where the display aspect overflows, the input's own geometry.
  gst_structure_fixate_field_nearest_int(out, "width", w);
  gst_structure_fixate_field_nearest_int(out, "height", h);
  if (gst_structure_has_field(out, PAR))
    gst_structure_fixate_field_nearest_fraction(out, PAR, par.n, par.d);
}

}  // namespace lumora_gst
