// The SQL editor alone on a page, for bench/editor_typing.mjs: its draft is kept
// as the console keeps it (outside the page's render), with nothing else on the page.
import { useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { SqlEditor } from '../../src/sql/editor/SqlEditor';
import '../../src/styles.css';

function EditorAlone() {
  const draft = useRef('');
  return (
    <SqlEditor
      value={draft.current}
      onChange={(text) => {
        draft.current = text;
      }}
    />
  );
}

createRoot(document.getElementById('root')!).render(<EditorAlone />);
