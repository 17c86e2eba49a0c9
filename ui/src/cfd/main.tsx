import { createRoot } from "react-dom/client";

// The customer display application replaces this splash.
const root = document.getElementById("root");
if (root)
  createRoot(root).render(
    <main className="splash">
      <div className="brand">Varnetica POS</div>
    </main>,
  );
