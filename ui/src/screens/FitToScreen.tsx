import { useEffect, useState, type ReactNode } from "react";

const fitScale = (w: number, h: number) => Math.min(window.innerWidth / w, window.innerHeight / h);

/** Lays the children out at the design size and scales them, as a picture, to fit the window. */
export function FitToScreen({ w, h, children }: { w: number; h: number; children: ReactNode }) {
  const [s, setS] = useState(() => fitScale(w, h));
  useEffect(() => {
    const onResize = () => setS(fitScale(w, h));
    onResize();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [w, h]);
  return (
    <div className="fit-outer">
      <div style={{ width: w * s, height: h * s }}>
        <div className="fit-inner" style={{ width: w, height: h, transform: `scale(${s})` }}>
          {children}
        </div>
      </div>
    </div>
  );
}
